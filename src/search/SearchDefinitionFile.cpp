/*
 * Reads and writes search definition tables kept as JSON. Both paths go through readTable, which
 * opens, bounds, parses and shape-checks a file before anything uses it. write copies the
 * template's table, replaces its rows with the given criteria and saves the result. read turns
 * each row into a TSearchCommand, refuses the whole file on its first bad row, and requires
 * exactly one search name.
 */
#include "SearchDefinitionFile.h"

#include "core/Error.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace kestrum::SearchDefinitionFile {

namespace {

const QString FieldSid = QStringLiteral("FSId");
const QString FieldMethod = QStringLiteral("FMethod");
const QString FieldParam = QStringLiteral("FParam");

QJsonObject readTable(const QString &fileName, const QString &what)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot open the %1 %2: %3").arg(what, fileName, file.errorString()));
    // The size is checked before reading, and the read is capped at one byte past the limit, so
    // even a file that grows in the meantime is never read beyond that.
    if (file.size() > MaxFileSize)
        throw Error(QStringLiteral("The %1 %2 is too large to be a search definition.").arg(what, fileName));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(MaxFileSize + 1), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw Error(QStringLiteral("The %1 %2 is not a search definition table: %3 at byte %4.")
                        .arg(what, fileName, parseError.errorString()).arg(parseError.offset));
    const QJsonObject table = doc.object();
    QStringList names;
    // Column names come from the "fields" array. A missing or non-array value yields no names, and
    // so fails the check below.
    for (const QJsonValue &field : table.value(QStringLiteral("fields")).toArray())
        names.append(field.toObject().value(QStringLiteral("name")).toString());
    if (!doc.isObject() || !table.value(QStringLiteral("rows")).isArray() || !names.contains(FieldSid)
        || !names.contains(FieldMethod) || !names.contains(FieldParam))
        throw Error(QStringLiteral("The %1 %2 is not a search definition table: it needs the columns "
                                   "FSId, FMethod and FParam and a list of rows.").arg(what, fileName));
    return table;
}

} // namespace

void write(const QString &templatePath, const QString &fileName, int sid, const TSearchCommands &rows)
{
    QJsonObject table = readTable(templatePath, QStringLiteral("search template"));
    QJsonArray out = table.value(QStringLiteral("rows")).toArray();
    // The template's first row is its placeholder. Every other key of the template, such as
    // "fields", is carried into the written file unchanged.
    if (!out.isEmpty())
        out.removeFirst();
    for (const TSearchCommand &row : rows) {
        out.append(QJsonObject{{FieldSid, sid}, {FieldMethod, row.method}, {FieldParam, row.param}});
    }
    table.insert(QStringLiteral("rows"), out);
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // write leaves any earlier file as it was.
    QSaveFile file(fileName);
    const QByteArray bytes = QJsonDocument(table).toJson(QJsonDocument::Indented);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw Error(QStringLiteral("Cannot write the search definition %1: %2").arg(fileName, file.errorString()));
}

TSearchCommands read(const QString &fileName)
{
    const QJsonObject table = readTable(fileName, QStringLiteral("search definition"));
    TSearchCommands rows;
    // index counts rows from 1 for the messages. The FSId of each row is never read.
    int index = 0;
    int names = 0;
    for (const QJsonValue &value : table.value(QStringLiteral("rows")).toArray()) {
        ++index;
        const QJsonObject row = value.toObject();
        const QJsonValue method = row.value(FieldMethod);
        const QJsonValue param = row.value(FieldParam);
        if (!value.isObject() || !method.isString() || !(param.isString() || param.isUndefined() || param.isNull()))
            throw Error(QStringLiteral("The search definition %1 has a malformed row %2.").arg(fileName).arg(index));
        // Method names are trimmed and upper-cased before the check, so " srh_name " counts as a
        // search name.
        TSearchCommand command{method.toString().trimmed().toUpper(), param.toString()};
        const QString problem = commandProblem(command);
        if (!problem.isEmpty())
            throw Error(QStringLiteral("The search definition %1 is refused: row %2 has %3.")
                            .arg(fileName).arg(index).arg(problem));
        if (command.method == SearchMethod::Name)
            ++names;
        rows.push_back(std::move(command));
    }
    // Both no SRH_NAME row and several of them refuse the file.
    if (names != 1)
        throw Error(QStringLiteral("The search definition %1 is refused: it must name its search exactly once.")
                        .arg(fileName));
    return rows;
}

} // namespace kestrum::SearchDefinitionFile
