/*
 * Opens one cabinet for a kestrum-cli command and closes it when the object goes out of scope. The
 * constructor creates the language, settings and data objects only when none exist yet, and
 * attaches a prompt that reads a password from standard input with echo off. It then opens the
 * named cabinet, or the current one when none is named. close() rebuilds the folder cache from the
 * table before the session closes the cabinet.
 */
#include "CliCabinet.h"

#include "core/DebugLog.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Language.h"
#include "core/SecretWipe.h"
#include "store/CabinetSession.h"
#include "store/FolderFunctions.h"
#include "store/Statement.h"
#include "store/TreeCache.h"
#include "store/dmData.h"

#include <QHash>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace kestrum::cli {

std::optional<QString> readHiddenLine(QTextStream &err)
{
    // Echo is switched off only on a terminal; piped input is read as it comes.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QByteArray line;
    line.reserve(1024);   // no growing: every move would leave a copy of the password behind
    int c = 0;
    bool any = false;
    // Reading stops at a newline, which is not kept, or at end of input. The any flag tells an
    // empty line from end of input with nothing read, which returns nullopt.
    while ((c = std::getchar()) != EOF) {
        any = true;
        if (c == '\n')
            break;
        line.append(char(c));
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        err << '\n' << Qt::flush;
    }
    if (!any)
        return std::nullopt;
    std::optional<QString> text = QString::fromUtf8(line);
    wipeSecret(line);
    return text;
}

void requireFolder(Connection &db, int id, const QString &where)
{
    Statement st(db, QStringLiteral("SELECT 1 FROM TDirectory WHERE FDirID=?1"));
    st.bind(1, id);
    if (!st.step())
        throw Error(QStringLiteral("No folder %1 in %2.").arg(id).arg(where));
}

void requireDoc(Connection &db, int id)
{
    Statement st(db, QStringLiteral("SELECT 1 FROM TDoc WHERE FDocID=?1"));
    st.bind(1, id);
    if (!st.step())
        throw Error(QStringLiteral("No document %1 in this cabinet.").arg(id));
}

bool StdinPasswordPrompt::ask(const QString &message, QString &password)
{
    m_err << message << '\n' << QStringLiteral("口令：") << Qt::flush;
    std::optional<QString> line = readHiddenLine(m_err);
    if (!line)
        return false;   // end of input: the user gave up
    // Blanks around the password are trimmed off, and the untrimmed copy is wiped.
    password = line->trimmed();
    wipeSecret(*line);
    return true;
}

CliCabinet::CliCabinet(CliContext &context)
    : m_context(context), m_prompt(context.err)
{
    // The language is created once per process, even when several CliCabinet objects are made.
    static bool languageLoaded = false;
    if (!languageLoaded) {
        TLanguage::instance().create();
        languageLoaded = true;
    }
    // The cli reads the settings but never writes the settings file: a desktop program running
    // at the same time owns it.
    if (!TGlobal::exists())
        m_ownGlobal = std::make_unique<TGlobal>();
    if (TdmData::exists()) {
        m_data = &TdmData::instance();
    } else {
        m_ownData = std::make_unique<TdmData>();
        m_data = m_ownData.get();
    }
    m_data->setPasswordPrompt(&m_prompt);
    const bool explicitFile = !context.cabinet.isEmpty();
    // Without an explicit file the current cabinet is used, and only in that case is true passed
    // to openCabinetFile.
    m_path = explicitFile ? context.cabinet : TCabinetSession::ensureCurrentCabinet();
    TCabinetSession session(*m_data, m_tree);
    session.openCabinetFile(m_path, !explicitFile);
    // The path is read back from the connection, so m_path reflects the file that was actually
    // opened.
    m_path = m_data->connection().path();
    m_open = true;
    if (m_data->readOnly())
        context.err << m_data->readOnlyMessage() << Qt::endl;
}

CliCabinet::~CliCabinet()
{
    try {
        // An Error from close is written to the debug log instead of leaving the destructor.
        close();
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    }
}

Connection &CliCabinet::db()
{
    return m_data->connection();
}

void CliCabinet::close()
{
    // close runs only once; later calls, including the one from the destructor, return at once.
    if (!m_open)
        return;
    m_open = false;
    if (m_data->isOpen()) {
        // Other commands of this run may have changed folders without touching the tree; the
        // cache must show the table as it is now.
        QHash<int, bool> expanded;
        // Expanded flags are saved by folder id and copied onto the fresh tree; a folder that is
        // new in the table keeps the fresh tree's default.
        m_tree.visit([&expanded](TFolderNode *n) {
            expanded.insert(n->data.id, n->expanded);
            return true;
        });
        TFolderTree fresh;
        fillTree(fresh, m_data->connection());
        fresh.visit([&expanded](TFolderNode *n) {
            n->expanded = expanded.value(n->data.id, n->expanded);
            return true;
        });
        TCabinetSession(*m_data, fresh).closeCurrentCabinet();
    }
    m_tree.clear();
}

} // namespace kestrum::cli
