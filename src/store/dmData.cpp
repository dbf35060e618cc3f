#include "dmData.h"

#include "CabinetFile.h"
#include "store/fulltext/FullTextIndex.h"
#include "PasswordPrompt.h"
#include "Statement.h"
#include "core/CabinetLock.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Language.h"
#include "core/LanguageApply.h"
#include "core/LongWork.h"
#include "core/ParseCommandTable.h"
#include "core/Paths.h"
#include "core/SecretWipe.h"
#include "core/Registry.h"

#include <QFileInfo>
#include <QTimer>
#include <sqlite3.h>

namespace kestrum {

namespace {

TdmData *g_instance = nullptr;

// The tables and columns the program reads and writes; a cabinet lacking one is not a cabinet
// of this layout, whatever its DBVer says.
struct TRequiredTable
{
    const char *table;
    const char *columns;
};
constexpr TRequiredTable kLayout[] = {
    {"TSysParam", "FName FValue"},
    {"TDirectory", "FDirID FPDirID FDirName FSort FCreateTime FModifyTime FProperty"},
    {"TDoc", "FDocID FDirID FDocName FDocExt FAuthor FFormat FFrom FPath FLabel FCreateTime FModifyTime "
             "FExpiresTime FKeyword FProperty FState FScript FPassword FContent FPostil"},
    {"TRes", "FResID FResType FFrom FCreateTime FExpiresTime FRes"},
    {"TDep", "FID FDocID FResID FResName"},
    {"TCache", "FName FContent"},
    {"TSrhCmdStore", "FSID FMethod FParam"},
    {"TSrhConstruction", "FSID FPSID FName FMemo"},
    {"TAutoDownCmd", "FDirPage FDocPage FDirID"},
};

bool isDamagedFileCode(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

} // namespace

TdmData::TdmData()
{
    g_instance = this;
    m_connection.setIdentifiers(&m_ownIds);
    QString error;
    const QString file = Paths::programFile(QStringLiteral("xml\\HtmlParseCmd.xml"));
    const ParseCommandTable table = ParseCommandTable::load(file, &error);
    ParseCommandTable::setShared(table);
    if (table.isEmpty()) {
        // Without its parse command table the data module is left half-made on purpose: the
        // extension lists stay empty too, so every extension counts as unknown.
        m_creationError = error.isEmpty() ? file : error;
        DebugLog::writeLineNoThrow(m_creationError);
        return;
    }
    if (TGlobal::exists()) {
        TGlobal::instance().setExtensionLists(
            {QStringLiteral(".txt"), QStringLiteral(".text")},
            {QStringLiteral(".htm"), QStringLiteral(".html"), QStringLiteral(".shtml")},
            {QStringLiteral(".mht"), QStringLiteral(".eml")},
            {QStringLiteral(".gif"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".bmp"),
             QStringLiteral(".png")});
    }
}

TdmData::~TdmData()
{
    try {
        closeCabinet();
    } catch (...) {
        m_connection.close();
    }
    if (g_instance == this)
        g_instance = nullptr;
}

TdmData &TdmData::instance()
{
    if (!g_instance)
        throw Error(QStringLiteral("no data module"));
    return *g_instance;
}

bool TdmData::exists()
{
    return g_instance != nullptr;
}

void TdmData::openDatabaseFile(Connection &connection, const QString &path, const QString &password,
                               IPasswordPrompt *prompt, const std::function<void(Connection &)> &check)
{
    openAsFound(connection, path, password, prompt);
    try {
        if (check)
            check(connection);
        connection.useWriteAheadLog();
    } catch (...) {
        connection.close();
        throw;
    }
}

void TdmData::openAsFound(Connection &connection, const QString &path, const QString &password,
                          IPasswordPrompt *prompt)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw Error(langArg("ErrMsg_4", {path}));
    connection.close();
    const CabinetFileKind kind = classifyCabinetFile(path);
    if (kind == CabinetFileKind::Missing)
        throw Error(langArg("ErrMsg_4", {path}));
    if (kind == CabinetFileKind::NotCabinet)
        throw Error(langArg("ErrMsg_2", {path}));
    try {
        connection.open(path, password, Connection::Journal::AsFound);
        return;
    } catch (const Error &first) {
        if (connection.openFailureCode() == kDamagedCabinetCode)
            throw;   // the password fitted; the file itself is damaged
        if (isDamagedFileCode(connection.openFailureCode()))
            throw Error(langArg("ErrMsg_2", {path}));
        // Only a protected file can be helped by another password; anything else (locked,
        // unreadable) is reported as the engine put it.
        if (kind != CabinetFileKind::Protected || !prompt)
            throw;
        QString answer;
        if (!prompt->ask(langArg("Str_26", {path}), answer)) {
            wipeSecret(answer);
            throw;
        }
        QString typed = answer.trimmed();
        wipeSecret(answer);
        try {
            connection.open(path, typed, Connection::Journal::AsFound);
        } catch (const Error &) {
            wipeSecret(typed);
            if (connection.openFailureCode() == kDamagedCabinetCode)
                throw;
            throw Error(langArg("ErrMsg_5", {path}));
        }
        wipeSecret(typed);
    }
}

QString TdmData::readLayoutVersion(Connection &connection)
{
    if (!connection.tableExists(QStringLiteral("TSysParam"))
        || !connection.columnExists(QStringLiteral("TSysParam"), QStringLiteral("FName"))
        || !connection.columnExists(QStringLiteral("TSysParam"), QStringLiteral("FValue")))
        return QString();
    Statement st(connection, QStringLiteral("SELECT FValue FROM TSysParam WHERE FName = 'DBVer' COLLATE NOCASE"));
    return st.step() ? st.textValue(0) : QString();
}

void TdmData::checkLayout(Connection &connection, const QString &path)
{
    for (const TRequiredTable &t : kLayout) {
        const QString table = QLatin1String(t.table);
        if (!connection.tableExists(table))
            throw Error(langArg("ErrMsg_2", {path}));
        const QStringList columns = QString::fromLatin1(t.columns).split(QLatin1Char(' '));
        for (const QString &column : columns) {
            if (!connection.columnExists(table, column))
                throw Error(langArg("ErrMsg_2", {path}));
        }
    }
}

void TdmData::checkCabinet(Connection &connection, const QString &path)
{
    const QString version = readLayoutVersion(connection);
    if (version.isEmpty())
        throw Error(langArg("ErrMsg_2", {path}));
    if (version != layoutVersion())
        throw Error(langArg("ErrMsg_3", {path}));
    checkLayout(connection, path);
}

void TdmData::openCabinet(const QString &path, bool makeCurrent)
{
    const QString fullPath = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
    TGlobal &global = TGlobal::instance();
    closeConnection();
    try {
        // Whatever happens below, the cabinet that was open is closed: a refused file must not
        // leave the previous one half-connected behind the settings' back.
        if (global.openCabinet() == this)
            global.setOpenCabinet(nullptr);
        if (m_holdCabinets && QFileInfo::exists(fullPath)) {
            QString holder;
            m_cabinetLock = CabinetLock::take(fullPath, &holder);
            if (!m_cabinetLock) {
                throw Error(TLanguageApply::componentText("frmMain", "MsgCabinetInUse",
                                QStringLiteral("文件柜 %1 已经在另一个 Kestrum 中打开（%2），不能再打开。"))
                                .arg(fullPath, holder));
            }
        }
        openDatabaseFile(m_connection, fullPath, QString(), m_prompt, [&](Connection &c) {
            global.dbVersion = readLayoutVersion(c);
            checkCabinet(c, fullPath);
        });

        global.setOpenCabinet(this);
        int defaultFolder = 1;
        {
            Statement st(m_connection,
                         QStringLiteral("SELECT FValue FROM TSysParam WHERE FName = 'DefaultFolder' COLLATE NOCASE"));
            if (st.step()) {
                bool ok = false;
                const int value = st.textValue(0).trimmed().toInt(&ok);
                defaultFolder = ok ? value : 1;
            }
        }
        if (defaultFolder != global.defaultDirId())
            global.setDefaultDirId(defaultFolder);
        seedGenerators();
        // Triggers another program put into the schema would run with every write this one
        // makes: such a cabinet is only read until the user has them removed.
        m_foreignTriggers = FullTextIndex::foreignTriggers(m_connection);
        if (!m_foreignTriggers.isEmpty()) {
            m_connection.exec(QStringLiteral("PRAGMA query_only=1"));
            DebugLog::writeLineNoThrow(readOnlyMessage());
        }
        // A cabinet another program made gets its index here, every row queued: searches work
        // by the scan at once and the queue is drained as the index is built.
        else if (FullTextIndex::installIfMissing(m_connection) && m_leftoverTimer)
            m_indexBuilder.start(m_connection);
        if (makeCurrent) {
            global.setCurrentCabinet(fullPath);
            RegistryKey().setText(QStringLiteral("Current Cabinet"), fullPath);
        }
    } catch (...) {
        if (TGlobal::exists() && TGlobal::instance().openCabinet() == this)
            TGlobal::instance().setOpenCabinet(nullptr);
        m_connection.close();
        m_cabinetLock.reset();
        throw;
    }
}

qint64 TdmData::maxOf(const QString &sql)
{
    Statement st(m_connection, sql);
    return st.step() ? st.int64Value(0) : 0;
}

void TdmData::seedGenerators()
{
    // The seeds may exceed 32 bits' last value; the generator then refuses its first request
    // rather than the open failing.
    const qint64 maxDir = maxOf(QStringLiteral("SELECT max(FDirID) AS FID FROM TDirectory"));
    const qint64 maxDoc = maxOf(QStringLiteral("SELECT max(FDocID) AS FID FROM TDoc"));
    const qint64 maxRes = maxOf(QStringLiteral("SELECT max(FResID) AS FID FROM TRes"));
    m_folderIds.reset(std::max<qint64>(maxDir + 1, 11));
    m_docIds.reset(std::max<qint64>(maxDoc + 1, 1));
    m_resIds.reset(std::max<qint64>(maxRes + 1, 1));
}

QStringList TdmData::updatedRecentList(QStringList list, const QString &path)
{
    const QString upper = path.toUpper();
    bool removed = false;
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).toUpper() == upper) {
            list.removeAt(i);
            removed = true;
            break;
        }
    }
    if (!removed && list.size() > TGlobal::RecentCount - 1)
        list.removeLast();
    list.prepend(path);
    return list;
}

void TdmData::closeCabinet()
{
    if (!m_connection.isOpen())
        return;
    const QString path = m_connection.path();
    closeConnection();
    if (TGlobal::exists()) {
        TGlobal &global = TGlobal::instance();
        if (global.openCabinet() == this)
            global.setOpenCabinet(nullptr);
        global.setRecentList(updatedRecentList(global.recentList(), path));
    }
}

void TdmData::setIndexInBackground(bool on, std::chrono::milliseconds leftovers)
{
    m_connection.setIndexesAtCommit(!on);
    m_leftoverTimer.reset();
    if (!on)
        return;
    m_leftoverTimer = std::make_unique<QTimer>();
    QObject::connect(m_leftoverTimer.get(), &QTimer::timeout, m_leftoverTimer.get(), [this] { indexLeftovers(); });
    m_leftoverTimer->start(leftovers);
}

void TdmData::indexLeftovers()
{
    if (!m_connection.isOpen() || readOnly() || m_indexBuilder.isRunning() || TBusyState::instance().isBusy())
        return;
    try {
        // What this program's commits queued is indexed here, off the window's thread. A build the
        // user stopped stays stopped unless no more than a few rows wait.
        if (!m_indexBuilder.stoppedByUser() || FullTextIndex::leftoversWaiting(m_connection))
            m_indexBuilder.start(m_connection);
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(QStringLiteral("The full-text index queue of %1 cannot be read: %2")
                                       .arg(m_connection.path(), e.message()));
    }
}

QString TdmData::readOnlyMessage() const
{
    return m_foreignTriggers.isEmpty()
        ? QString()
        : langArg("ErrMsg_11", {m_connection.path(), m_foreignTriggers.join(QStringLiteral(", "))});
}

void TdmData::dropForeignTriggers()
{
    if (m_foreignTriggers.isEmpty())
        return;
    m_connection.exec(QStringLiteral("PRAGMA query_only=0"));
    try {
        FullTextIndex::dropTriggers(m_connection, m_foreignTriggers);
    } catch (...) {
        m_connection.exec(QStringLiteral("PRAGMA query_only=1"));
        throw;
    }
    m_foreignTriggers.clear();
    if (FullTextIndex::installIfMissing(m_connection) && m_leftoverTimer)
        m_indexBuilder.start(m_connection);
}

void TdmData::closeConnection()
{
    m_indexBuilder.stop();
    if (m_connection.isOpen()) {
        // The rows the last commits left queued: the next program to open the file may not
        // index them soon.
        FullTextIndex::catchUp(m_connection);
        TBusyState::instance().aboutToCloseCabinet(m_connection.path());
    }
    m_foreignTriggers.clear();
    m_connection.close();
    m_cabinetLock.reset();   // after the close: nobody else may write while this one still does
}

void TdmData::writeDefaultFolder(int folderId)
{
    // The row may be missing in an older or hand-made cabinet; the choice must still stick.
    const QString value = QString::number(folderId);
    Statement update(m_connection,
                     QStringLiteral("UPDATE TSysParam SET FValue = ?1 WHERE FName = 'DefaultFolder' COLLATE NOCASE"));
    if (update.bind(1, value).exec() > 0)
        return;
    Statement insert(m_connection, QStringLiteral("INSERT INTO TSysParam (FName, FValue) VALUES ('DefaultFolder', ?1)"));
    insert.bind(1, value).exec();
}

} // namespace kestrum
