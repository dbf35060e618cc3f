/*
 * Opens the target cabinet on a private Connection through TdmData, which may prompt for the
 * password and returns the one that worked. It seeds three counters from the largest folder,
 * document and resource identifiers, then hands those identifiers out one by one.
 */
#include "Tallyx.h"

#include "Connection.h"
#include "Statement.h"
#include "ThreadIDGenerator.h"
#include "dmData.h"

namespace kestrum {

TTallyx::TTallyx(const Connection &target, IPasswordPrompt *prompt)
    : m_path(target.path()), m_password(target.password())
{
    seed(prompt);
}

TTallyx::TTallyx(const QString &path, const QString &password, IPasswordPrompt *prompt)
    : m_path(path), m_password(password)
{
    seed(prompt);
}

void TTallyx::seed(IPasswordPrompt *prompt)
{
    Connection own;
    // The password that actually opened the file replaces the one given.
    m_password = TdmData::openDatabaseFile(own, m_path, m_password, prompt);
    auto maxOf = [&own](const QString &sql) {
        Statement st(own, sql);
        return st.step() ? st.int64Value(0) : qint64(0);
    };
    // Targets start folders one later than the open cabinet's generator would (at least 12).
    m_nextFolder = std::max<qint64>(maxOf(QStringLiteral("SELECT max(FDirID) AS MID FROM TDirectory")), 11) + 1;
    m_nextDocument = maxOf(QStringLiteral("SELECT max(FDocID) AS MID FROM TDoc")) + 1;
    m_nextResource = maxOf(QStringLiteral("SELECT max(FResID) AS MID FROM TRes")) + 1;
}

int TTallyx::take(qint64 &counter, const QString &what)
{
    // For a counter of 5 this returns 5 and leaves 6. Past 2147483647 it throws before the counter
    // moves.
    const int id = nextIdentifierAfter(counter - 1, what);
    ++counter;
    return id;
}

int TTallyx::nextFolder() { return take(m_nextFolder, QStringLiteral("folder")); }
int TTallyx::nextDocument() { return take(m_nextDocument, QStringLiteral("document")); }
int TTallyx::nextResource() { return take(m_nextResource, QStringLiteral("resource")); }

} // namespace kestrum
