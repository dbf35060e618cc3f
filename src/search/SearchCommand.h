#pragma once
// One stored criterion of a search: a row of TSrhCmdStore without its search identifier. The
// method names and the shape of each parameter are what the store, the query builder, the
// executor and search definition files agree on.

#include <QString>
#include <QStringList>
#include <vector>

namespace kestrum {

struct TSearchCommand
{
    QString method;   // upper case, e.g. "SRH_STR"
    QString param;
    bool operator==(const TSearchCommand &) const = default;
};

using TSearchCommands = std::vector<TSearchCommand>;

namespace SearchMethod {
inline const QString Name = QStringLiteral("SRH_NAME");
inline const QString Memo = QStringLiteral("SRH_MEMO");
inline const QString Kind = QStringLiteral("SRH_KIND");
inline const QString Parent = QStringLiteral("SRH_PSRH");
inline const QString Word = QStringLiteral("SRH_STR");
inline const QString ExcludeWord = QStringLiteral("SRH_EXSTR");
inline const QString Scope = QStringLiteral("SRH_SCOPE");
inline const QString Type = QStringLiteral("SRH_TYPE");
inline const QString Folders = QStringLiteral("SRH_DIRID");
inline const QString ParentFolders = QStringLiteral("SRH_PDIRID");
inline const QString From = QStringLiteral("SRH_FROM");
inline const QString Documents = QStringLiteral("SRH_DOCID");
inline const QString Created = QStringLiteral("SRH_CRT_TIME");
inline const QString Modified = QStringLiteral("SRH_MOD_TIME");
inline const QString Size = QStringLiteral("SRH_SIZE");
inline const QString Label = QStringLiteral("SRH_LABEL");
inline const QString Read = QStringLiteral("SRH_READ");
inline const QString Result = QStringLiteral("SRH_RESULT");

const QStringList &all();
} // namespace SearchMethod

// The columns words may be sought in; nothing else ever names a column.
const QStringList &searchScopeFields();

inline const QString WorkingSearchName = QStringLiteral("LAST SEARCH");

// Every parameter of the method (letter case of the method ignored), in row order.
QStringList commandParams(const TSearchCommands &commands, const QString &method);
// The first row's parameter, or a null QString when there is none.
QString commandParam(const TSearchCommands &commands, const QString &method);
bool hasCommand(const TSearchCommands &commands, const QString &method);

// Whether a row could have been written by this program and can be run: an empty text when it
// can, otherwise what is wrong with it. Lists must hold whole numbers, date ranges real dates
// and a known code, the size a direction and a number, the scope a known column.
QString commandProblem(const TSearchCommand &command);

// Whole numbers of a stored list (empty pieces skipped); throws Error naming the criterion when a
// piece is not a number.
std::vector<qint64> numberList(const QString &method, const QString &param);

} // namespace kestrum
