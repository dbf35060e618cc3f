/*
 * Converts between the search dialog's state and stored criterion rows. workingSearchRows writes
 * one page's choices as rows in a fixed order. editSearch reads rows back into a freshly reset
 * form and picks the page from the SRH_KIND row. The two sides share conventions: the standard
 * page writes three scope rows, or five with content; the advanced page ends its scopes with
 * FKEYWORD; time rows end in their code; and any optional row turns the extra options on when read
 * back.
 */
#include "SearchForm.h"

#include "SearchDates.h"
#include "SearchText.h"
#include "core/Helpers.h"

namespace kestrum {

void TSearchForm::resetDialog()
{
    // Labels and folders outlive a reset, so the dialog keeps the last label marks and folder
    // list.
    const auto keepLabels = labels;
    const QString keepFolders = folders;
    *this = TSearchForm();
    labels = keepLabels;
    folders = keepFolders;
}

void TSearchForm::changeLabelMode(int mode)
{
    labelMode = mode;
    // Every mark is inverted, so switching mode turns the chosen set into its complement.
    for (bool &mark : labels)
        mark = !mark;
}

namespace {

void addWords(TSearchCommands &rows, const QString &method, const QString &text)
{
    for (const QString &word : splitWords(text))
        rows.push_back({method, word});
}

void addScope(TSearchCommands &rows, const char *field)
{
    rows.push_back({SearchMethod::Scope, QLatin1String(field)});
}

QString timeRange(int item, const QDate &first, const QDate &last, const QDate &today)
{
    // A custom range stores the days picked in the dialog. Any other item is recomputed as of
    // today, and relativeDateRange gives an empty text for an item outside 2 to 7.
    if (item == TSearchForm::TimeCustom)
        return dateRangeText(first, last, item);
    return relativeDateRange(item, today);
}

const char *const TypeNames[] = {"ALL", "TXT", "OTHER"};

} // namespace

TSearchCommands workingSearchRows(int kind, const TSearchForm &form, const TParentSearch &parent,
                                  const QDate &today)
{
    TSearchCommands rows;
    // Kind 0 is the standard page. Title, author and keyword are always searched, note and content
    // only when content search is on, and the parent is always 0.
    if (kind == 0) {
        rows.push_back({SearchMethod::Kind, QStringLiteral("STANDARD")});
        addWords(rows, SearchMethod::Word, form.stdWords);
        addWords(rows, SearchMethod::ExcludeWord, form.stdExcludeWords);
        addScope(rows, "FDOCNAME");
        addScope(rows, "FAUTHOR");
        addScope(rows, "FKEYWORD");
        if (form.stdContent) {
            addScope(rows, "FPOSTIL");
            addScope(rows, "FCONTENT");
        }
        rows.push_back({SearchMethod::Parent, QStringLiteral("0")});
        return rows;
    }

    // A type outside 0 to 2 falls back to 0, which keeps the TypeNames index in range.
    const int type = form.type >= 0 && form.type <= 2 ? form.type : 0;
    rows.push_back({SearchMethod::Type, QLatin1String(TypeNames[type])});
    rows.push_back({SearchMethod::Kind, QStringLiteral("ADVANCED")});
    addWords(rows, SearchMethod::Word, form.advWords);
    addWords(rows, SearchMethod::ExcludeWord, form.advExcludeWords);
    if (form.scope == TSearchForm::CustomFields) {
        if (form.scopeAuthor)
            addScope(rows, "FAUTHOR");
        if (form.scopeTitle)
            addScope(rows, "FDOCNAME");
        if (form.scopeNote)
            addScope(rows, "FPOSTIL");
        if (form.scopeContent)
            addScope(rows, "FCONTENT");
    } else {
        addScope(rows, "FDOCNAME");
        addScope(rows, "FAUTHOR");
        addScope(rows, "FCONTENT");
        addScope(rows, "FPOSTIL");
    }
    // FKEYWORD is added whatever the scope choice, so the all-fields choice writes five scope
    // rows, and editSearch reads that count back as all fields.
    addScope(rows, "FKEYWORD");
    if (form.location == TSearchForm::ChosenFolders)
        rows.push_back({SearchMethod::Folders, form.folders});
    const QString from = form.from.trimmed();
    if (!from.isEmpty())
        rows.push_back({SearchMethod::From, from});
    // Without the extra options the parent is 0 and none of the rows below is written.
    if (!form.moreOptions) {
        rows.push_back({SearchMethod::Parent, QStringLiteral("0")});
        return rows;
    }
    if (form.withinResults) {
        const QString docs = joinList(parent.results);
        // An empty result list is stored as "0" rather than as an empty parameter.
        rows.push_back({SearchMethod::Documents, docs.isEmpty() ? QStringLiteral("0") : docs});
        rows.push_back({SearchMethod::Parent, QString::number(parent.sid)});
    } else {
        rows.push_back({SearchMethod::Parent, QStringLiteral("0")});
    }
    if (form.createdTime >= 1 && form.createdTime <= 7)
        rows.push_back({SearchMethod::Created, timeRange(form.createdTime, form.createdFirst, form.createdLast, today)});
    if (form.modifiedTime >= 1 && form.modifiedTime <= 7)
        rows.push_back({SearchMethod::Modified, timeRange(form.modifiedTime, form.modifiedFirst, form.modifiedLast, today)});
    // The row takes the "MORE,n" or "LESS,n" shape that commandProblem accepts; at least 500 gives
    // "MORE,500".
    if (form.sizeMode == TSearchForm::SizeCustom) {
        const QString dir = form.sizeDirection == TSearchForm::AtLeast ? QStringLiteral("MORE,") : QStringLiteral("LESS,");
        rows.push_back({SearchMethod::Size, dir + QString::number(form.sizeKb)});
    }
    if (form.labelMode != TSearchForm::LabelAny) {
        QStringList checked;
        // The positions of the marked labels are stored, so marks at 0 and 3 give "0" and "3"
        // joined by joinList.
        for (int i = 0; i < int(form.labels.size()); ++i) {
            if (form.labels[size_t(i)])
                checked.append(QString::number(i));
        }
        rows.push_back({SearchMethod::Label, joinList(checked)});
    }
    // The read row names the state to keep: excluding read documents stores FALSE, which the query
    // turns into the unread states.
    if (form.read == TSearchForm::ExcludeRead)
        rows.push_back({SearchMethod::Read, QStringLiteral("FALSE")});
    else if (form.read == TSearchForm::ExcludeUnread)
        rows.push_back({SearchMethod::Read, QStringLiteral("TRUE")});
    return rows;
}

namespace {

QString joinedWords(const TSearchCommands &rows, const QString &method)
{
    QString text;
    // Each word is followed by a space, so "a" and "b" give "a b " for the edit box.
    for (const QString &word : commandParams(rows, method))
        text += word + u' ';
    return text;
}

void loadTime(const QString &param, int *item, QDate *first, QDate *last)
{
    *item = TSearchForm::TimeAny;
    const QString p = param.trimmed();
    if (p.isEmpty())
        return;
    // As in parseDateRange, the code is the last character, and anything outside 1 to 7 leaves
    // TimeAny. Relative items set only the item, because their days are worked out when the search
    // runs.
    const QChar code = p.back();
    if (code < u'1' || code > u'7')
        return;
    *item = code.digitValue();
    if (*item == TSearchForm::TimeCustom) {
        // parts.value gives an empty text for a part that is missing.
        const QStringList parts = p.split(u',');
        *first = dateFromText(parts.value(0).trimmed());
        *last = dateFromText(parts.value(1).trimmed());
    }
}

} // namespace

void editSearch(TSearchForm &form, const TSearchCommands &rows)
{
    // Resetting first gives every field that no row names its default value, except labels and
    // folders, which the reset keeps.
    form.resetDialog();
    const QString kind = commandParam(rows, SearchMethod::Kind);
    const QStringList scopes = commandParams(rows, SearchMethod::Scope);
    if (kind == QStringLiteral("STANDARD")) {
        form.page = TSearchForm::StandardPage;
        form.stdWords = joinedWords(rows, SearchMethod::Word);
        form.stdExcludeWords = joinedWords(rows, SearchMethod::ExcludeWord);
        // Standard rows hold three scopes, or five with note and content, so more than four means
        // content search was on.
        form.stdContent = scopes.size() > 4;
        return;
    }
    if (kind != QStringLiteral("ADVANCED")) {
        // "CUSTOM" (or anything unknown) has no page to show it on.
        form.page = TSearchForm::NoPage;
        return;
    }
    form.page = TSearchForm::AdvancedPage;
    form.advWords = joinedWords(rows, SearchMethod::Word);
    form.advExcludeWords = joinedWords(rows, SearchMethod::ExcludeWord);
    for (const QString &s : scopes) {
        const QString f = s.trimmed().toUpper();
        form.scopeTitle = form.scopeTitle || f == QStringLiteral("FDOCNAME");
        form.scopeAuthor = form.scopeAuthor || f == QStringLiteral("FAUTHOR");
        form.scopeContent = form.scopeContent || f == QStringLiteral("FCONTENT");
        form.scopeNote = form.scopeNote || f == QStringLiteral("FPOSTIL");
    }
    form.scope = scopes.size() == 5 ? TSearchForm::AllFields : TSearchForm::CustomFields;
    const QString type = commandParam(rows, SearchMethod::Type);
    form.type = type == QStringLiteral("TXT") ? TSearchForm::TextTypes
              : type == QStringLiteral("OTHER") ? TSearchForm::OtherTypes : TSearchForm::AllTypes;
    form.from = commandParam(rows, SearchMethod::From);
    if (form.from.isNull())
        form.from = QStringLiteral("");
    const QString folders = commandParam(rows, SearchMethod::Folders);
    form.location = folders.isNull() ? TSearchForm::AllFolders : TSearchForm::ChosenFolders;
    form.folders = folders.isNull() ? QStringLiteral("") : folders;

    bool anyOption = false;
    const QString created = commandParam(rows, SearchMethod::Created);
    loadTime(created, &form.createdTime, &form.createdFirst, &form.createdLast);
    const QString modified = commandParam(rows, SearchMethod::Modified);
    loadTime(modified, &form.modifiedTime, &form.modifiedFirst, &form.modifiedLast);
    anyOption = anyOption || !created.isNull() || !modified.isNull();

    const QString labels = commandParam(rows, SearchMethod::Label);
    if (!labels.isNull()) {
        anyOption = true;
        form.labelMode = TSearchForm::LabelInclude;
        // A label row clears the carried-over marks first. Pieces that are not numbers from 0 to
        // 10 are skipped.
        form.labels.fill(false);
        for (const QString &piece : splitList(labels)) {
            bool ok = false;
            const int n = piece.trimmed().toInt(&ok);
            if (ok && n >= 0 && n <= 10)
                form.labels[size_t(n)] = true;
        }
    }
    const QString size = commandParam(rows, SearchMethod::Size);
    if (!size.isNull()) {
        anyOption = true;
        form.sizeMode = TSearchForm::SizeCustom;
        // Any direction other than MORE reads as at most, and the number starts after the comma at
        // position 4.
        form.sizeDirection = size.left(4).toUpper() == QStringLiteral("MORE") ? TSearchForm::AtLeast : TSearchForm::AtMost;
        form.sizeKb = size.mid(5).trimmed().toInt();
    }
    const QString read = commandParam(rows, SearchMethod::Read);
    if (!read.isNull()) {
        anyOption = true;
        form.read = read == QStringLiteral("TRUE") ? TSearchForm::ExcludeUnread : TSearchForm::ExcludeRead;
    }
    bool parentOk = false;
    // A parent id above zero means the search ran within earlier results; "0" or an unreadable
    // value does not.
    const int parent = commandParam(rows, SearchMethod::Parent).trimmed().toInt(&parentOk);
    if (parentOk && parent > 0) {
        anyOption = true;
        form.withinResults = true;
    }
    form.moreOptions = anyOption;
}

} // namespace kestrum
