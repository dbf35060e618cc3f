// kestrum-cli's search commands: run a standard or advanced search, and keep the saved searches
// (list, save, re-run, rename, delete, export, import). Results print as identifier and title,
// in the order found.
#include "CliCabinet.h"
#include "CliCommand.h"
#include "CliOutput.h"
#include "core/Error.h"
#include "search/ISSEARCH.h"
#include "search/SearchStore.h"
#include "store/Connection.h"
#include "store/Statement.h"


using namespace kestrum;
using namespace kestrum::cli;

namespace {

// Kept apart from Error so that guarded() can catch only argument mistakes: it prints their
// message and returns exit code 2, while any other Error passes up out of the command.
class UsageError : public Error
{
public:
    using Error::Error;
};

// Parses a saved-search identifier, which must be a whole number above zero. Texts such as "0",
// "-3", "abc" or "" throw UsageError, so they end in exit code 2.
int toId(const QString &text)
{
    bool ok = false;
    const int id = text.toInt(&ok);
    if (!ok || id <= 0)
        throw UsageError(QStringLiteral("kestrum-cli: \"%1\" is not a search identifier").arg(text));
    return id;
}

// Throws a plain Error rather than UsageError, so guarded() does not catch a missing saved search
// and it leaves the command like any other failure.
void requireSaved(TSearchStore &store, int sid)
{
    if (!store.exists(sid))
        throw Error(QStringLiteral("There is no saved search %1.").arg(sid));
}

// Prints each result as it is found, so a long run shows progress in a pipe.
class ResultPrinter
{
public:
    // The title query is prepared once here and run again for each result.
    ResultPrinter(CliContext &ctx, Connection &connection)
        : m_ctx(ctx), m_title(connection, QStringLiteral("select FDocName from TDoc where FDocID=?1")) {}

    void found(int docId)
    {
        // The same prepared statement serves every result, so it is reset before the next
        // identifier is bound.
        m_title.reset();
        m_title.bind(1, docId);
        // A document identifier with no TDoc row still prints, with an empty title, rather than
        // failing.
        const QString title = m_title.step() ? m_title.textValue(0) : QString();
        if (m_ctx.json) {
            // In JSON mode the results are only collected here and printed as one array by
            // finish(), so nothing appears until the search ends.
            m_json.append(QJsonObject{{QStringLiteral("id"), docId}, {QStringLiteral("title"), title}});
        } else {
            m_ctx.out << docId << '\t' << title << '\n';
            // Flushing after each line is what lets a reader at the other end of a pipe see
            // results while the search is still running.
            m_ctx.out.flush();
        }
    }
    // Must run after the search has ended. In text mode it does nothing, because each line was
    // already written.
    void finish()
    {
        if (m_ctx.json)
            printJson(m_ctx, m_json);
    }

private:
    CliContext &m_ctx;
    Statement m_title;
    QJsonArray m_json;
};

// The index in this list is the range code: the two empty entries take codes 0 and 1, so
// "yesterday" is 2 and "this-month" is 7.
const QStringList RangeNames{QString(), QString(), QStringLiteral("yesterday"), QStringLiteral("today"),
                             QStringLiteral("last-week"), QStringLiteral("this-week"),
                             QStringLiteral("last-month"), QStringLiteral("this-month")};

// "today", a code 2..7, or "FIRST,LAST" (yyyy-MM-dd) for a custom range.
void readRange(const QString &value, int *item, QDate *first, QDate *last)
{
    // indexOf gives -1 for an unknown name. An empty value matches one of the two empty entries at
    // 0 or 1, so it is not taken as a name either.
    const int named = int(RangeNames.indexOf(value.toLower()));
    bool isNumber = false;
    const int code = value.toInt(&isNumber);
    // Example: "this-week" gives 5, and so does "5". "1", "8" or "Today " (with a trailing space)
    // fall through to the custom-range branch and fail there as a bad date range.
    if (named >= 2) {
        *item = named;
    } else if (isNumber && code >= 2 && code <= 7) {
        *item = code;
    } else {
        // A custom range is two yyyy-MM-dd values split at the comma. value() gives an empty
        // string for a missing part, so a single value leaves an invalid last date.
        const QStringList days = value.split(u',');
        *first = QDate::fromString(days.value(0).trimmed(), QStringLiteral("yyyy-MM-dd"));
        *last = QDate::fromString(days.value(1).trimmed(), QStringLiteral("yyyy-MM-dd"));
        // Both dates are written through the pointers before this check, so after a throw they may
        // hold invalid dates.
        if (days.size() != 2 || !first->isValid() || !last->isValid())
            throw UsageError(QStringLiteral("kestrum-cli: bad date range \"%1\" (a code 2..7, today, yesterday, "
                                            "last-week, this-week, last-month, this-month, or FIRST,LAST)").arg(value));
        *item = TSearchForm::TimeCustom;
    }
}

// Accepts zero and negative numbers; the callers check the range they need.
int wholeNumber(const QString &option, const QString &value)
{
    bool ok = false;
    const int n = value.toInt(&ok);
    if (!ok)
        throw UsageError(QStringLiteral("kestrum-cli: %1 needs a whole number, not \"%2\"").arg(option, value));
    return n;
}

// Reads the options of "search" into the fields of the search pages.
int parseSearch(const QStringList &args, TSearchForm &form, int *within)
{
    // The result is the search kind passed to runNewSearch: 0 when --standard is given, otherwise
    // 1.
    bool standard = false;
    // Every field is searched unless --fields narrows the scope to a chosen set.
    form.scope = TSearchForm::AllFields;
    for (int i = 0; i < args.size(); ++i) {
        const QString opt = args.at(i);
        // Takes the word after the option and advances i past it, so the loop does not read that
        // word as an option. It throws when the option is the last argument.
        auto value = [&]() {
            if (i + 1 >= args.size())
                throw UsageError(QStringLiteral("kestrum-cli: option %1 needs a value").arg(opt));
            return args.at(++i);
        };
        if (opt == QStringLiteral("--standard")) {
            standard = true;
        } else if (opt == QStringLiteral("--words")) {
            // The words go to both the standard and the advanced page, so they apply whichever
            // kind of search runs.
            form.stdWords = form.advWords = value();
        } else if (opt == QStringLiteral("--exclude")) {
            form.stdExcludeWords = form.advExcludeWords = value();
        } else if (opt == QStringLiteral("--content")) {
            form.stdContent = true;
        } else if (opt == QStringLiteral("--fields")) {
            // Each field listed sets its own flag, and a second --fields adds to the flags of the
            // first; a wrong name throws before the search runs.
            form.scope = TSearchForm::CustomFields;
            for (const QString &f : value().split(u',', Qt::SkipEmptyParts)) {
                const QString field = f.trimmed().toLower();
                if (field == QStringLiteral("title")) form.scopeTitle = true;
                else if (field == QStringLiteral("author")) form.scopeAuthor = true;
                else if (field == QStringLiteral("note")) form.scopeNote = true;
                else if (field == QStringLiteral("content")) form.scopeContent = true;
                else throw UsageError(QStringLiteral("kestrum-cli: unknown field \"%1\" (title, author, note, content)").arg(f));
            }
        } else if (opt == QStringLiteral("--type")) {
            const QStringList types{QStringLiteral("all"), QStringLiteral("txt"), QStringLiteral("other")};
            // The list position is the stored type: all is 0, txt 1, other 2. An unknown word
            // gives -1, which is rejected below.
            form.type = int(types.indexOf(value().toLower()));
            if (form.type < 0)
                throw UsageError(QStringLiteral("kestrum-cli: --type is all, txt or other"));
        } else if (opt == QStringLiteral("--folders")) {
            form.location = TSearchForm::ChosenFolders;
            form.folders = value();
            // Each folder identifier is only checked to be a whole number; its value is discarded
            // and the original comma list is what gets stored.
            for (const QString &f : form.folders.split(u',', Qt::SkipEmptyParts))
                wholeNumber(opt, f.trimmed());
        } else if (opt == QStringLiteral("--from")) {
            form.from = value();
        } else if (opt == QStringLiteral("--created")) {
            // Every filter below also sets moreOptions.
            form.moreOptions = true;
            readRange(value(), &form.createdTime, &form.createdFirst, &form.createdLast);
        } else if (opt == QStringLiteral("--modified")) {
            form.moreOptions = true;
            readRange(value(), &form.modifiedTime, &form.modifiedFirst, &form.modifiedLast);
        } else if (opt == QStringLiteral("--larger-than") || opt == QStringLiteral("--smaller-than")) {
            form.moreOptions = true;
            form.sizeMode = TSearchForm::SizeCustom;
            // Both size options write the same three fields, so the later one on the command line
            // wins. Example: "--larger-than 10 --smaller-than 20" ends as at most 20 kB.
            form.sizeDirection = opt == QStringLiteral("--larger-than") ? TSearchForm::AtLeast : TSearchForm::AtMost;
            form.sizeKb = wholeNumber(opt, value());
        } else if (opt == QStringLiteral("--labels")) {
            form.moreOptions = true;
            form.labelMode = TSearchForm::LabelInclude;
            // All labels are cleared first, so a second --labels replaces the set from an earlier
            // one instead of adding to it.
            form.labels.fill(false);
            for (const QString &l : value().split(u',', Qt::SkipEmptyParts)) {
                const int n = wholeNumber(opt, l.trimmed());
                // Labels 0 to 10 are allowed, which means 11 flags are indexed.
                if (n < 0 || n > 10)
                    throw UsageError(QStringLiteral("kestrum-cli: labels are 0 to 10"));
                form.labels[size_t(n)] = true;
            }
        } else if (opt == QStringLiteral("--read") || opt == QStringLiteral("--unread")) {
            form.moreOptions = true;
            // --read excludes unread documents and --unread excludes read ones; the later option
            // wins.
            form.read = opt == QStringLiteral("--read") ? TSearchForm::ExcludeUnread : TSearchForm::ExcludeRead;
        } else if (opt == QStringLiteral("--within")) {
            form.moreOptions = true;
            // The identifier is only parsed here; it is checked against the saved searches later,
            // once the cabinet is open.
            form.withinResults = true;
            *within = toId(value());
        } else {
            // A stray positional word also lands here, since every argument has to be a known
            // option or the value of one.
            throw UsageError(QStringLiteral("kestrum-cli: unknown search option %1").arg(opt));
        }
    }
    return standard ? 0 : 1;
}

// Opens the cabinet and connects the engine's found callback to a printer. finish() is called only
// when run returns normally, so a throw leaves any collected JSON unprinted.
int runWith(CliContext &ctx, const std::function<void(TISSEARCH &)> &run)
{
    CliCabinet cabinet(ctx);
    Connection &connection = cabinet.db();
    TISSEARCH engine(connection);
    ResultPrinter printer(ctx, connection);
    // The callback holds the printer by reference, so it is only valid while this function's
    // locals exist.
    engine.setOnFound([&](int docId) { printer.found(docId); });
    run(engine);
    printer.finish();
    return 0;
}

// Exceptions other than UsageError are not caught here and leave through the caller.
int guarded(CliContext &ctx, const std::function<int()> &body)
{
    try {
        return body();
    } catch (const UsageError &e) {
        ctx.err << e.message() << '\n';
        return 2;
    }
}

int cmdSearch(CliContext &ctx, const QStringList &args)
{
    return guarded(ctx, [&] {
        TSearchForm form;
        int within = 0;
        // The options are parsed before the cabinet is opened, so bad options fail without
        // touching the file.
        const int kind = parseSearch(args, form, &within);
        return runWith(ctx, [&](TISSEARCH &engine) {
            // within stays 0 when --within was not given; toId rules out 0 when it was.
            if (within > 0) {
                requireSaved(engine.store(), within);
                // The saved search is made current before the new search runs, so that --within
                // can apply to its results.
                engine.setCurrentSearch(within);
            }
            engine.runNewSearch(kind, form);
        });
    });
}

int cmdSearchRun(CliContext &ctx, const QStringList &args)
{
    return guarded(ctx, [&] {
        if (args.size() != 1)
            throw UsageError(QStringLiteral("kestrum-cli: usage: search-run ID"));
        // The identifier is parsed before the cabinet opens; whether it exists is checked after.
        const int sid = toId(args.at(0));
        return runWith(ctx, [&](TISSEARCH &engine) {
            requireSaved(engine.store(), sid);
            engine.runSavedSearch(sid);
        });
    });
}

// Walks the saved-search tree depth first. JSON output nests each node's children in a "children"
// array; text output indents two spaces per level, so depth 2 gets four spaces.
void printTree(CliContext &ctx, const std::vector<TSearchNode> &nodes, int depth, QJsonArray *json)
{
    for (const TSearchNode &n : nodes) {
        if (json) {
            QJsonArray children;
            // The children are collected into a local array first and then stored in the node's
            // object.
            printTree(ctx, n.children, depth + 1, &children);
            json->append(QJsonObject{{QStringLiteral("id"), n.sid}, {QStringLiteral("name"), n.name},
                                     {QStringLiteral("children"), children}});
        } else {
            ctx.out << QString(depth * 2, u' ') << n.sid << '\t' << n.name << '\n';
            printTree(ctx, n.children, depth + 1, nullptr);
        }
    }
}

int cmdSearches(CliContext &ctx, const QStringList &args)
{
    return guarded(ctx, [&] {
        if (!args.isEmpty())
            throw UsageError(QStringLiteral("kestrum-cli: usage: searches"));
        CliCabinet cabinet(ctx);
        Connection &connection = cabinet.db();
        TSearchStore store(connection);
        QJsonArray json;
        // A null json pointer selects text output.
        printTree(ctx, store.fillSearchTree(), 0, ctx.json ? &json : nullptr);
        if (ctx.json)
            printJson(ctx, json);
        return 0;
    });
}

// Opens the cabinet and hands its search store to BODY, after checking the argument count.
int withStore(CliContext &ctx, const QStringList &args, int count, const char *usage,
              const std::function<void(TSearchStore &)> &body)
{
    return guarded(ctx, [&] {
        // The argument count is checked before the cabinet is opened, so a usage mistake never
        // opens it.
        if (args.size() != count)
            throw UsageError(QStringLiteral("kestrum-cli: usage: %1").arg(QLatin1String(usage)));
        CliCabinet cabinet(ctx);
        Connection &connection = cabinet.db();
        TSearchStore store(connection);
        body(store);
        return 0;
    });
}

int cmdSave(CliContext &ctx, const QStringList &args)
{
    return withStore(ctx, args, 1, "search-save NAME", [&](TSearchStore &store) {
        // The name is trimmed before use, so a name made only of spaces counts as empty.
        if (args.at(0).trimmed().isEmpty())
            throw UsageError(QStringLiteral("kestrum-cli: a saved search needs a name"));
        const int sid = store.saveWorkingSearch(args.at(0).trimmed());
        // An identifier of 0 from the store means there was no working search to save.
        if (sid == 0)
            throw Error(QStringLiteral("There is no search to save: run one first."));
        // The new saved search's identifier is printed so that scripts can pass it to search-run,
        // search-rename and similar commands.
        ctx.out << sid << '\n';
    });
}

int cmdRename(CliContext &ctx, const QStringList &args)
{
    return withStore(ctx, args, 2, "search-rename ID NAME", [&](TSearchStore &store) {
        const int sid = toId(args.at(0));
        requireSaved(store, sid);
        // A false result from renameSearch is reported as a missing name. This command passes the
        // name without trimming it.
        if (!store.renameSearch(sid, args.at(1)))
            throw UsageError(QStringLiteral("kestrum-cli: a saved search needs a name"));
    });
}

int cmdDelete(CliContext &ctx, const QStringList &args)
{
    return withStore(ctx, args, 1, "search-delete ID", [&](TSearchStore &store) {
        const int sid = toId(args.at(0));
        requireSaved(store, sid);
        // Prints each identifier that deleteSearchNode returns, one per line.
        for (int id : store.deleteSearchNode(sid))
            ctx.out << id << '\n';
    });
}

int cmdExport(CliContext &ctx, const QStringList &args)
{
    return withStore(ctx, args, 2, "search-export ID FILE", [&](TSearchStore &store) {
        const int sid = toId(args.at(0));
        requireSaved(store, sid);
        store.exportSearch(sid, args.at(1));
    });
}

int cmdImport(CliContext &ctx, const QStringList &args)
{
    return withStore(ctx, args, 1, "search-import FILE", [&](TSearchStore &store) {
        // Prints the identifier that importSearch returns for the new saved search.
        ctx.out << store.importSearch(args.at(0)) << '\n';
    });
}

// Maps each command name to its usage line, its help text and its handler.
const CliRegistration registration{
    {QStringLiteral("search"),
     QStringLiteral("search [--standard] [OPTIONS]"),
     QStringLiteral("run a search: --words --exclude (--content | --fields title,author,note,content) --type "
                    "--folders --from --created --modified --larger-than --smaller-than --labels --read "
                    "--unread --within ID"),
     cmdSearch},
    {QStringLiteral("searches"), QStringLiteral("searches"), QStringLiteral("list the saved searches as a tree"), cmdSearches},
    {QStringLiteral("search-save"), QStringLiteral("search-save NAME"), QStringLiteral("save the last search and its results"), cmdSave},
    {QStringLiteral("search-run"), QStringLiteral("search-run ID"), QStringLiteral("run a saved search again"), cmdSearchRun},
    {QStringLiteral("search-rename"), QStringLiteral("search-rename ID NAME"), QStringLiteral("rename a saved search"), cmdRename},
    {QStringLiteral("search-delete"), QStringLiteral("search-delete ID"), QStringLiteral("delete a saved search and those saved within it"), cmdDelete},
    {QStringLiteral("search-export"), QStringLiteral("search-export ID FILE"), QStringLiteral("write a saved search to a definition file"), cmdExport},
    {QStringLiteral("search-import"), QStringLiteral("search-import FILE"), QStringLiteral("read a definition file as a new saved search"), cmdImport},
};

} // namespace
