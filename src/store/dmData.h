#pragma once
// The data module: the program's one connection to the open cabinet and the three identifier
// generators of that cabinet. It opens a cabinet (asking for its password when the file needs
// one), checks its layout, hands the default folder and the connection to the settings, seeds
// the generators and records the cabinet as the current one; closing keeps the recent list.
// The routines that open a second cabinet (export and import targets) are static.

#include "Connection.h"
#include "IdentifierSource.h"
#include "store/fulltext/IndexBuilder.h"
#include "core/Global.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QTimer;

namespace kestrum {

class CabinetLock;
class IPasswordPrompt;

class TdmData : public ICabinetParams
{
public:
    // The layout version this program reads and writes.
    static QString layoutVersion() { return QStringLiteral("1.0.9"); }

    // Creates the generators, loads the parse command table and fills the extension lists of
    // the settings (when a settings object exists). A missing or bad parse command file leaves
    // the table and the lists empty; creationError() says why.
    TdmData();
    ~TdmData() override;
    TdmData(const TdmData &) = delete;
    TdmData &operator=(const TdmData &) = delete;

    // The live data module; throws Error when there is none.
    static TdmData &instance();
    static bool exists();

    Connection &connection() { return m_connection; }
    TThreadIDGenerator &folderIds() { return m_folderIds; }
    TThreadIDGenerator &docIds() { return m_docIds; }
    TThreadIDGenerator &resIds() { return m_resIds; }
    // The open cabinet's identifiers for rows WRITER appends (this module's connection, or a
    // worker's own connection to the same file).
    TCabinetIds identifiers(Connection &writer) { return {writer, m_folderIds, m_docIds, m_resIds}; }
    QString creationError() const { return m_creationError; }

    // Where passwords come from; without a prompt a protected cabinet fails at once.
    void setPasswordPrompt(IPasswordPrompt *prompt) { m_prompt = prompt; }
    IPasswordPrompt *passwordPrompt() const { return m_prompt; }

    // Opens PATH on CONNECTION with PASSWORD, asking PROMPT once when the file is protected and
    // the password does not fit; the connection keeps the key, no password. Throws Error with ErrMsg_4
    // (missing), ErrMsg_2 (not a cabinet file), ErrMsg_5 (wrong typed password) or the engine's
    // text (prompt cancelled, unreadable file); the connection is closed after a failure.
    // CHECK runs before anything is written to the file (the switch to the write-ahead log), so
    // a file it refuses by throwing is left exactly as it was.
    static void openDatabaseFile(Connection &connection, const QString &path, const QString &password,
                                 IPasswordPrompt *prompt, const std::function<void(Connection &)> &check = {});
    // The TSysParam value "DBVer" (name compared without regard to case); empty when the
    // table or the row is missing.
    static QString readLayoutVersion(Connection &connection);
    // Throws ErrMsg_2 with PATH when a table or column this program relies on is missing.
    static void checkLayout(Connection &connection, const QString &path);
    // Throws ErrMsg_2 (no layout version, or a table or column missing) or ErrMsg_3 (another
    // layout version) with PATH.
    static void checkCabinet(Connection &connection, const QString &path);

    // Opens the cabinet PATH: layout checks, default folder, generator seeds; with MAKECURRENT
    // the path becomes the current cabinet (settings and registry). On any failure the
    // connection is closed and the error raised.
    void openCabinet(const QString &path, bool makeCurrent = true);
    // Puts the open cabinet at the top of the recent list and disconnects. Safe when closed.
    void closeCabinet();
    // Closes the connection without touching the recent list. The busy state hears of it first,
    // so the long operation and the capture tasks working on the cabinet stop before it goes.
    void closeConnection();
    bool isOpen() const { return m_connection.isOpen(); }
    // A cabinet whose schema holds triggers this program did not make (FullTextIndex::
    // foreignTriggers) is opened read-only: they would run with each of its writes. The
    // message (ErrMsg_11) names them; empty for a writable cabinet.
    bool readOnly() const { return !m_foreignTriggers.isEmpty(); }
    const QStringList &foreignTriggers() const { return m_foreignTriggers; }
    QString readOnlyMessage() const;
    // Removes those triggers, on the user's word, and makes the cabinet writable.
    void dropForeignTriggers();

    // With ON, a cabinet this module opens is held for this program (CabinetLock) until it is
    // closed, and one another program holds is refused with a message naming it: two windows
    // on one cabinet would each take the other's rows for their own. Off by default (tools).
    void setHoldCabinets(bool on) { m_holdCabinets = on; }

    // With ON, the program's connection leaves the full-text index to a background worker: a
    // cabinet opened with rows waiting (one another program wrote, or an old one) gets them
    // indexed until it is closed, and what the program's own commits queue (they index nothing
    // themselves, so the window's thread never waits for it) is indexed every LEFTOVERS by a
    // short build (started from the calling thread's event loop). Off by default: commits index
    // whole batches, tools and tests index when they choose, and the close indexes what is left.
    void setIndexInBackground(bool on, std::chrono::milliseconds leftovers = std::chrono::seconds(2));
    TIndexBuilder &indexBuilder() { return m_indexBuilder; }
    // Starts a build when rows wait and no long operation works on the cabinet; after the user
    // stopped one, only while no more than a few rows wait.
    void indexLeftovers();

    // ICabinetParams: the cabinet's "DefaultFolder" row.
    void writeDefaultFolder(int folderId) override;

    // The recent list after closing PATH: an entry equal to it (ignoring case) is removed,
    // otherwise the last of four entries drops out; PATH goes on top.
    static QStringList updatedRecentList(QStringList list, const QString &path);

private:
    static void openAsFound(Connection &connection, const QString &path, const QString &password,
                            IPasswordPrompt *prompt);
    void seedGenerators();
    qint64 maxOf(const QString &sql);

    Connection m_connection;
    TThreadIDGenerator m_folderIds{11, IdKind::Folder};
    TThreadIDGenerator m_docIds{1, IdKind::Document};
    TThreadIDGenerator m_resIds{1, IdKind::Resource};
    TCabinetIds m_ownIds{m_connection, m_folderIds, m_docIds, m_resIds};   // m_connection's
    IPasswordPrompt *m_prompt = nullptr;
    QString m_creationError;
    QStringList m_foreignTriggers;
    TIndexBuilder m_indexBuilder;
    std::unique_ptr<QTimer> m_leftoverTimer;   // only while the index is built in the background
    bool m_holdCabinets = false;
    std::unique_ptr<CabinetLock> m_cabinetLock;   // while the open cabinet is held
};

} // namespace kestrum
