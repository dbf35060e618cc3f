#pragma once
// One connection to one cabinet file (an SQLite database). Every statement runs through a
// Statement bound to it; nothing is ever spliced into SQL text. A connection is either closed or
// open on exactly one file, and closing is always safe.

#include <QList>
#include <QPair>
#include <QString>
#include <memory>

struct sqlite3;

namespace kestrum {

class IIdentifierSource;

namespace cabvfs {
class PageKey;
}

class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // How open() leaves the journal: switched to the write-ahead log at once, or as found, for a
    // file that is checked first and must stay untouched when it is refused (useWriteAheadLog()
    // once it passed).
    enum class Journal { WriteAhead, AsFound };
    // Opens PATH (closing whatever was open first). A password routes the file through the
    // encrypting layer (see CabinetFile.h); an empty one opens a plain cabinet. Sets WAL journal
    // mode, a busy time-out and the connection's pragmas. Throws Error with the engine's text.
    // The connection keeps the key derived from the password, never the password itself.
    void open(const QString &path, const QString &password = QString(), Journal journal = Journal::WriteAhead);
    // Opens PATH with the key of a connection already open on it (null for a plain cabinet): a
    // second connection to the same cabinet, or the same one after a rewrite.
    void openWithKey(const QString &path, const std::shared_ptr<cabvfs::PageKey> &key,
                     Journal journal = Journal::WriteAhead);
    // Switches an open connection to the write-ahead log (a write to the file). Closes the
    // connection and throws Error when that fails.
    void useWriteAheadLog();
    // Opens PATH through the SQLite VFS named VFS (empty: the default one) with extra URI
    // parameters, e.g. {"mode", "ro"}. Same pragmas as open().
    void openWithVfs(const QString &path, const QString &vfs, const QList<QPair<QString, QString>> &uriParameters = {});
    // A private in-memory database, for tests and scratch work.
    void openMemory();
    void close();

    // How long a statement waits for another connection's lock before it fails.
    static constexpr int kBusyTimeoutMs = 5000;

    bool isOpen() const { return m_db != nullptr; }
    QString path() const { return m_path; }
    bool isProtected() const { return m_key != nullptr; }
    const std::shared_ptr<cabvfs::PageKey> &key() const { return m_key; }
    sqlite3 *handle() const { return m_db; }

    // Runs SQL without values (schema text, pragmas, BEGIN/COMMIT). Throws Error.
    void exec(const QString &sql);
    qint64 lastInsertRowId() const;
    int changes() const;
    QString lastError() const;
    // The SQLite result code of the last failed open() (0 after a successful one), so callers can
    // tell a damaged or foreign file from a locked or unreadable one.
    int openFailureCode() const { return m_openFailureCode; }

    bool tableExists(const QString &table);
    bool columnExists(const QString &table, const QString &column);

    // Where rows appended through this connection take their identifiers: the generators of the
    // data module that owns it, so identifiers it handed out and deleted never come back. Null
    // for any other connection (a tool's, a second cabinet's); the store then takes the largest
    // identifier plus one inside the writer's transaction.
    IIdentifierSource *identifiers() const { return m_identifiers; }
    void setIdentifiers(IIdentifierSource *source) { m_identifiers = source; }

    // Background work that writes in a loop (the index build) lets this process's other writers
    // of the same file go first: see Transaction.
    bool yieldsToOtherWriters() const { return m_yields; }
    void setYieldsToOtherWriters(bool yields) { m_yields = yields; }
    // Whether an outermost commit indexes what the full-text index's queue holds (see
    // FullTextIndex::beforeCommit). The desktop program's own connection does not: its commits run
    // on the window's thread, and a builder of its own indexes the queue instead.
    bool indexesAtCommit() const { return m_indexesAtCommit; }
    void setIndexesAtCommit(bool indexes) { m_indexesAtCommit = indexes; }

private:
    void adopt(sqlite3 *db, const QString &path, std::shared_ptr<cabvfs::PageKey> key,
               Journal journal = Journal::WriteAhead);
    bool journalIsWal();

    sqlite3 *m_db = nullptr;
    QString m_path;
    std::shared_ptr<cabvfs::PageKey> m_key;   // a protected cabinet's derived key, in guarded memory
    int m_openFailureCode = 0;
    IIdentifierSource *m_identifiers = nullptr;
    bool m_yields = false;
    bool m_indexesAtCommit = true;
};

} // namespace kestrum
