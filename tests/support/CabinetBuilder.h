#pragma once
// The one way tests make cabinets: a byte copy of the template, and rows written straight into
// its tables with every column a test may care about, so each test states only the rows it is
// about. The fixtures of the test folders (store, search, exchange) are thin layers over it.

#include "TestHome.h"
#include "core/Helpers.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>

namespace kestrum::test {

struct FolderRecord
{
    int id = 0;
    int parent = 0;
    QString name = QStringLiteral("folder");
    int sort = 100;
    int property = 0;
    QString memo{};
};

struct DocRecord
{
    int id = 0;
    int folder = 1;
    QString title = QStringLiteral("doc");
    QString ext = QStringLiteral(".htm");
    QString author{};             // null stays NULL
    int format = 1;
    QString from = QStringLiteral("");
    int label = 0;
    QString keyword{};
    int state = 6;
    QByteArray content = QByteArrayLiteral("<html></html>");
    QString note{};
    QDateTime created{};          // 0 in the row when not set
    QDateTime modified{};         // the created time when not set
};

struct ResRecord
{
    int id = 0;
    int type = 1;                 // 0 for a text resource (a frame page)
    QString from{};               // "http://example.com/rID" when null
    QByteArray bytes = QByteArrayLiteral("x");
    double created = 0;           // days, as the row keeps them
};

class CabinetBuilder
{
public:
    // A byte copy of the template at PATH (its folder made, an older file replaced), readable by
    // its owner only, as the program makes them.
    static void copyTemplate(const QString &path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        if (!QFile::copy(programDir() + QStringLiteral("template.tcb"), path))
            qFatal("no template.tcb in %s", qPrintable(programDir()));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    }

    static void insert(Connection &c, const FolderRecord &f)
    {
        run(c, QStringLiteral("INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort, FProperty, FMemo) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
            {f.id, f.parent, f.name, f.sort, f.property, f.memo});
    }

    static void insert(Connection &c, const DocRecord &d)
    {
        Statement st(c, QStringLiteral(
            "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, "
            "FCreateTime, FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, "
            "FPostil) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '', ?8, ?9, ?10, 0, ?11, 0, ?12, 0, '', ?13, ?14)"));
        const double created = d.created.isValid() ? toOleDate(d.created) : 0.0;
        const double modified = d.modified.isValid() ? toOleDate(d.modified) : created;
        st.bindAll(d.id, d.folder, d.title, d.ext, d.author, d.format, d.from, d.label, created, modified, d.keyword,
                   d.state, d.content, d.note);
        st.exec();
    }

    static void insert(Connection &c, const ResRecord &r)
    {
        run(c, QStringLiteral("INSERT INTO TRes (FResID, FResType, FFrom, FCreateTime, FExpiresTime, FRes) "
                              "VALUES (?1, ?2, ?3, ?4, 0, ?5)"),
            {r.id, r.type, r.from.isNull() ? QStringLiteral("http://example.com/r%1").arg(r.id) : r.from, r.created,
             r.bytes});
    }

    static void link(Connection &c, int doc, int res, const QString &name)
    {
        run(c, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"), {doc, res, name});
    }

    // Runs SQL with VALUES bound to ?1, ?2, ...
    static void run(Connection &c, const QString &sql, const QVariantList &values = {})
    {
        Statement st(c, sql);
        bind(st, values);
        st.exec();
    }

    // The first column of the first row; FALLBACK when there is none.
    static int number(Connection &c, const QString &sql, const QVariantList &values = {}, int fallback = 0)
    {
        Statement st(c, sql);
        bind(st, values);
        return st.step() ? st.intValue(0) : fallback;
    }
    static QString text(Connection &c, const QString &sql, const QVariantList &values = {})
    {
        Statement st(c, sql);
        bind(st, values);
        return st.step() ? st.textValue(0) : QString();
    }

private:
    static void bind(Statement &st, const QVariantList &values)
    {
        for (int i = 0; i < values.size(); ++i)
            st.bindVariant(i + 1, values.at(i));
    }
};

} // namespace kestrum::test
