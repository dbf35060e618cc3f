/*
 * Answers questions about a list of stored criteria and checks single rows before they are used.
 * Lookups compare method names without regard to letter case and keep row order. commandParam and
 * hasCommand tell a missing row (a null text) from a row that exists but holds no parameter (an
 * empty text). numberList and the date parser throw Error, and commandProblem turns those throws
 * into a message, so a reader of definition files can refuse a row without catching anything.
 */
#include "SearchCommand.h"

#include "SearchDates.h"
#include "SearchText.h"
#include "core/Error.h"

namespace kestrum {

const QStringList &SearchMethod::all()
{
    static const QStringList methods{Name, Memo, Kind, Parent, Word, ExcludeWord, Scope, Type,
                                     Folders, ParentFolders, From, Documents, Created, Modified,
                                     Size, Label, Read, Result};
    return methods;
}

const QStringList &searchScopeFields()
{
    static const QStringList fields{QStringLiteral("FDOCNAME"), QStringLiteral("FAUTHOR"),
                                    QStringLiteral("FKEYWORD"), QStringLiteral("FPOSTIL"),
                                    QStringLiteral("FCONTENT")};
    return fields;
}

QStringList commandParams(const TSearchCommands &commands, const QString &method)
{
    QStringList params;
    for (const TSearchCommand &c : commands) {
        if (c.method.compare(method, Qt::CaseInsensitive) == 0)
            params.append(c.param);
    }
    return params;
}

// A matching row with a null parameter yields an empty, non-null text, so hasCommand stays true
// for a row that exists but holds nothing.
QString commandParam(const TSearchCommands &commands, const QString &method)
{
    for (const TSearchCommand &c : commands) {
        if (c.method.compare(method, Qt::CaseInsensitive) == 0)
            return c.param.isNull() ? QStringLiteral("") : c.param;
    }
    return QString();
}

bool hasCommand(const TSearchCommands &commands, const QString &method)
{
    return !commandParam(commands, method).isNull();
}

std::vector<qint64> numberList(const QString &method, const QString &param)
{
    std::vector<qint64> numbers;
    // Empty pieces are skipped, so an empty parameter gives an empty list rather than an error. A
    // piece such as "12x" fails toLongLong and throws, quoting the first 80 characters of the
    // whole parameter.
    for (const QString &piece : splitList(param)) {
        const QString p = piece.trimmed();
        if (p.isEmpty())
            continue;
        bool ok = false;
        const qint64 n = p.toLongLong(&ok);
        if (!ok)
            throw Error(QStringLiteral("The criterion %1 holds \"%2\", which is not a list of numbers.")
                            .arg(method, param.left(80)));
        numbers.push_back(n);
    }
    return numbers;
}

QString commandProblem(const TSearchCommand &command)
{
    const QString method = command.method.toUpper();
    const QString &param = command.param;
    // The method is compared upper-cased, so "srh_name" passes; an unknown method is quoted as it
    // was spelled.
    if (!SearchMethod::all().contains(method))
        return QStringLiteral("unknown criterion \"%1\"").arg(command.method.left(40));
    try {
        if (method == SearchMethod::Folders || method == SearchMethod::ParentFolders
            || method == SearchMethod::Documents || method == SearchMethod::Label
            || method == SearchMethod::Result || method == SearchMethod::Parent) {
            numberList(method, param);
        } else if (method == SearchMethod::Scope) {
            if (!searchScopeFields().contains(param.trimmed().toUpper()))
                return QStringLiteral("unknown search field \"%1\"").arg(param.left(40));
        } else if (method == SearchMethod::Created || method == SearchMethod::Modified) {
            // Only validity is checked here. Relative codes are recomputed for the current day, so
            // their stored days play no part.
            parseDateRange(param, QDate::currentDate());
        } else if (method == SearchMethod::Size) {
            bool ok = false;
            // The size must be direction, comma, number: "LESS,200" passes, "MORE200" fails
            // because position 4 is not a comma, and "MIN,5" fails on the direction.
            const QString dir = param.left(4).toUpper();
            param.mid(5).trimmed().toLongLong(&ok);
            if ((dir != QStringLiteral("MORE") && dir != QStringLiteral("LESS")) || param.mid(4, 1) != QStringLiteral(",") || !ok)
                return QStringLiteral("size \"%1\" is not MORE,n or LESS,n").arg(param.left(40));
        }
    } catch (const Error &e) {
        // An Error thrown by numberList or parseDateRange becomes the returned text.
        return e.message();
    }
    return QString();
}

} // namespace kestrum
