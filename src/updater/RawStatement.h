#pragma once
// A prepared statement on a bare SQLite handle. The updater moves values between two databases
// byte for byte (sqlite3_value to sqlite3_value), so it works below the store's typed Statement.
// SQL text here is always one of the updater's own constants; values are always bound.

#include <QString>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace kestrum {

class RawStatement
{
public:
    RawStatement(sqlite3 *db, const QString &sql);   // throws Error
    ~RawStatement();
    RawStatement(const RawStatement &) = delete;
    RawStatement &operator=(const RawStatement &) = delete;

    bool step();                          // true for a row; throws Error
    void reset();                         // ready to run again with new bindings
    int columnCount() const;
    int columnIndex(const QString &name) const;   // case-insensitive; -1 when absent
    sqlite3_value *value(int column) const;
    bool isNull(int column) const;
    qint64 int64Value(int column) const;
    QString textValue(int column) const;

    void bindValue(int index, sqlite3_value *value);
    void bindBlobFrom(int index, sqlite3_value *value);   // the value's bytes as a blob; NULL stays NULL
    void bindText(int index, const QString &text);
    void bindInt(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindNull(int index);

private:
    void check(int rc) const;

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace kestrum
