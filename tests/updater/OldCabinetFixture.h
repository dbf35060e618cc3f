#pragma once
// Builds cabinets of the older layouts from data/schema/old/*.sql, fills them with rows and reads
// the new cabinet back, all through SQLite's C API so the fixture shares no code with Mendle.

#include <QByteArray>
#include <QString>
#include <QVariant>

struct sqlite3;

namespace kestrum::test {

class SqlFile
{
public:
    explicit SqlFile(const QString &path);   // creates the file when missing
    ~SqlFile();
    SqlFile(const SqlFile &) = delete;
    SqlFile &operator=(const SqlFile &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    bool exec(const QString &sql, const QVariantList &values = {});
    QVariant value(const QString &sql, const QVariantList &values = {});
    QList<QVariantList> rows(const QString &sql, const QVariantList &values = {});

private:
    sqlite3 *m_db = nullptr;
    bool m_ok = true;
    QString m_error;
};

// The old layout's schema file for a version (1.0.5 and 1.0.6 share 1.0.1's), run into a new
// file with its DBVer row set to the version.
bool makeOldCabinet(const QString &path, const QString &version);

QByteArray fileDigest(const QString &path);   // empty when the file cannot be read

} // namespace kestrum::test
