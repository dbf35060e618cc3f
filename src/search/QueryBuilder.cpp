#include "QueryBuilder.h"

#include "JetPattern.h"
#include "SearchDates.h"
#include "core/Error.h"
#include "core/Helpers.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace kestrum {

namespace {

// A list of whole numbers travels as one bound JSON array, so a list of any length (a stored
// result list can hold many thousands) is still a single value and never SQL text.
QString jsonNumbers(const std::vector<qint64> &numbers)
{
    QJsonArray array;
    for (qint64 n : numbers)
        array.append(n);
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

const QString ReadStates = QStringLiteral("(1,3,5,7,9,11,13,15,17,19,21,23,25,27,29,31,33)");
const QString UnreadStates = QStringLiteral("(0,2,4,6,8,10,12,14,16,18,20,22,24,26,28,30,32)");

} // namespace

QString scopeColumn(const QString &scopeField)
{
    const QString upper = scopeField.trimmed().toUpper();
    if (!searchScopeFields().contains(upper))
        throw Error(QStringLiteral("The search names an unknown field \"%1\".").arg(scopeField.left(40)));
    return upper;
}

TSearchQuery buildQuery(const TSearchCommands &commands, const QDate &today, const QString &columns)
{
    TSearchQuery q;
    const QStringList excludeWords = commandParams(commands, SearchMethod::ExcludeWord);
    const QStringList scopes = commandParams(commands, SearchMethod::Scope);
    q.sql = QStringLiteral("select %1 from TDoc where 1=1").arg(columns);

    // The note and the content are long: their exclude words are left to the in-memory test.
    for (const QString &scope : scopes) {
        const QString column = scopeColumn(scope);
        if (column == QStringLiteral("FPOSTIL") || column == QStringLiteral("FCONTENT"))
            continue;
        for (const QString &word : excludeWords) {
            // A null column passes, as it has nothing to exclude.
            q.sql += QStringLiteral(" and (%1 is null or not %2(?, %1))")
                         .arg(column, QLatin1String(JetPattern::FunctionName));
            q.values.append(QStringLiteral("*") + word + QStringLiteral("*"));
        }
    }

    bool anyFolderRow = false;
    std::vector<qint64> folders;
    for (const TSearchCommand &c : commands) {
        if (c.method.compare(SearchMethod::Folders, Qt::CaseInsensitive) == 0
            || c.method.compare(SearchMethod::ParentFolders, Qt::CaseInsensitive) == 0) {
            anyFolderRow = true;
            const std::vector<qint64> more = numberList(c.method, c.param);
            folders.insert(folders.end(), more.begin(), more.end());
        }
    }
    if (anyFolderRow) {
        q.sql += QStringLiteral(" and FDirID in (select value from json_each(?))");
        q.values.append(jsonNumbers(folders));
    }

    const QString docs = commandParam(commands, SearchMethod::Documents);
    if (!docs.isNull()) {
        q.sql += QStringLiteral(" and FDocID in (select value from json_each(?))");
        q.values.append(jsonNumbers(numberList(SearchMethod::Documents, docs)));
    }

    // The source address begins with the typed text, letter case ignored; the text is taken
    // literally (addresses are full of "?" and "#").
    const QString from = commandParam(commands, SearchMethod::From);
    if (!from.isNull()) {
        q.sql += QStringLiteral(" and substr(lower(FFrom), 1, length(?)) = lower(?)");
        q.values << from << from;
    }

    const std::pair<QString, QString> dateCriteria[] = {
        {SearchMethod::Created, QStringLiteral("FCreateTime")},
        {SearchMethod::Modified, QStringLiteral("FModifyTime")},
    };
    for (const auto &[method, column] : dateCriteria) {
        const QString param = commandParam(commands, method);
        if (param.isNull())
            continue;
        const TDateRange range = parseDateRange(param, today);
        q.sql += QStringLiteral(" and %1 >= ? and %1 < ?").arg(column);
        q.values << toOleDate(rangeStart(range)) << toOleDate(rangeEnd(range));
    }

    const QString read = commandParam(commands, SearchMethod::Read);
    if (!read.isNull())
        q.sql += QStringLiteral(" and FState in ") + (read == QStringLiteral("TRUE") ? ReadStates : UnreadStates);

    const QString labels = commandParam(commands, SearchMethod::Label);
    if (!labels.isNull()) {
        q.sql += QStringLiteral(" and FLabel in (select value from json_each(?))");
        q.values.append(jsonNumbers(numberList(SearchMethod::Label, labels)));
    }

    const QString type = commandParam(commands, SearchMethod::Type);
    if (type == QStringLiteral("TXT"))
        q.sql += QStringLiteral(" and FFormat in (0,1)");
    else if (type == QStringLiteral("OTHER"))
        q.sql += QStringLiteral(" and FFormat in (2,3,4,5)");
    return q;
}

} // namespace kestrum
