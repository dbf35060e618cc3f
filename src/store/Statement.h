#pragma once
// One prepared SQL statement on a Connection, finalized when it goes out of scope. Values are
// always bound (1-based "?N" parameters); reads are typed and checked, so an odd value in a
// cabinet someone else made gives a clear error instead of a silently wrapped number.
// The whole program prepares its SQL through this class: the migration, which works on bare
// SQLite handles and moves values byte for byte, uses the handle form and the raw values; the
// content scans read blobs in place.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QVariant>
#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_value;

namespace kestrum {

class Connection;

class Statement
{
public:
    // Prepares SQL; throws Error with the engine's text and the statement when it cannot.
    Statement(Connection &connection, const QString &sql);
    // The same on a bare handle (a database the store does not manage, such as an old cabinet).
    Statement(sqlite3 *db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    Statement &bind(int index, int value);
    Statement &bind(int index, qint64 value);
    Statement &bind(int index, double value);
    Statement &bind(int index, bool value) { return bind(index, value ? 1 : 0); }
    Statement &bind(int index, const QString &value);       // a null QString binds NULL
    Statement &bind(int index, const char *value) = delete; // say QStringLiteral
    Statement &bind(int index, const QByteArray &value);    // blob; a null QByteArray binds NULL
    Statement &bindText(int index, const QByteArray &utf8); // text given as UTF-8, never NULL
    Statement &bindNull(int index);
    Statement &bindVariant(int index, const QVariant &value);
    // A value of another statement's row, as it is (type and bytes).
    Statement &bindValue(int index, sqlite3_value *value);
    // A value's bytes as a blob, whatever its type; NULL stays NULL.
    Statement &bindBlobFrom(int index, sqlite3_value *value);

    // Binds the values to ?1, ?2, ... in order.
    template <typename... Values>
    Statement &bindAll(const Values &...values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // Advances to the next row: true when there is one, false when done. Throws Error.
    bool step();
    // Runs to completion and returns the number of rows changed.
    int exec();
    // Ready to run again; bindings are kept.
    void reset();
    void clearBindings();

    int columnCount() const;
    QString columnName(int column) const;
    // Index of a result column by name (case-insensitive); -1 when absent.
    int columnIndex(const QString &name) const;

    bool isNull(int column) const;
    // 32-bit identifiers and codes: text holding a number is read as that number; anything that
    // does not fit 32 bits throws Error. NULL reads as 0.
    int intValue(int column) const;
    qint64 int64Value(int column) const;
    double doubleValue(int column) const;
    QString textValue(int column) const;
    QByteArray blobValue(int column) const;
    QVariant value(int column) const;
    // The column's bytes in place, valid until the next step or reset: for scans that must not
    // copy every blob they look at.
    QByteArrayView bytesView(int column) const;
    sqlite3_value *rawValue(int column) const;

    // Escapes %, _ and the escape character itself for "LIKE ?N ESCAPE '\'".
    static QString escapeLike(const QString &text, QChar escape = QLatin1Char('\\'));

private:
    void check(int rc, const char *what) const;

    // Binds VALUE (UTF-8 text or a blob) at INDEX without SQLite copying it: the statement keeps
    // a share of its bytes for as long as the binding lasts. A page of several megabytes was
    // copied once more on every write, in fresh memory the copy first had to fault in.
    void bindShared(int index, const QByteArray &value, bool text);

    Connection *m_connection = nullptr;   // null for the handle form
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
    QString m_sql;
    QList<QByteArray> m_bound;   // by parameter index: the bytes bindShared gave SQLite
};

} // namespace kestrum
