#pragma once
// A cabinet the updater only reads: the old cabinet and the template. It is opened read-only, so
// a migration can never change it, whatever happens on the way.

#include <QString>

struct sqlite3;

namespace kestrum {

class OldCabinet
{
public:
    OldCabinet() = default;
    ~OldCabinet();
    OldCabinet(const OldCabinet &) = delete;
    OldCabinet &operator=(const OldCabinet &) = delete;

    // A protected cabinet needs its password; it is then opened through the encrypting layer
    // with every write refused. Throws Error (missing file, not a cabinet, wrong password).
    void open(const QString &path, const QString &password = QString());
    void close();
    bool isProtected(const QString &path) const;
    sqlite3 *handle() const { return m_db; }

    // The FValue of the TSysParam row "DBVer" (name compared without regard to case); empty when
    // there is no such row or no TSysParam table.
    QString layoutVersion();
    bool hasTable(const QString &table);
    // Rows of a table the updater knows by name; with minFolder > 0, only rows whose FDirID is at
    // least that. A missing table has no rows.
    qint64 rowCount(const QString &table, int minFolder = 0);

private:
    sqlite3 *m_db = nullptr;
};

} // namespace kestrum
