#pragma once
// A fresh cabinet (a copy of the template) with documents and resources written straight into
// its tables, so each search test states exactly the rows it is about.

#include "TestHome.h"
#include "core/Helpers.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <QDateTime>
#include <QFile>
#include <QtTest>
#include <initializer_list>

namespace kestrum::test {

struct FixtureDoc
{
    int id = 0;
    QString title = QStringLiteral("doc");
    QString author{};             // null stays NULL
    QString keyword{};
    QString note{};
    QByteArray content = QByteArrayLiteral("<html></html>");
    int format = 1;
    int folder = 1;
    int state = 6;
    int label = 0;
    QString from{};
    QDateTime created = QDateTime(QDate(2024, 5, 1), QTime(12, 0));
    QDateTime modified{};         // the created time when not set
};

inline void openFixtureCabinet(const TestHome &home, Connection &connection)
{
    const QString path = home.file(QStringLiteral("data/test.cbt"));
    QDir().mkpath(home.file(QStringLiteral("data")));
    QVERIFY(QFile::copy(programDir() + QStringLiteral("template.tcb"), path));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    connection.open(path);
}

inline void addDoc(Connection &c, const FixtureDoc &d)
{
    Statement st(c, QStringLiteral(
        "insert into TDoc (FDocID, FDirID, FDocName, FAuthor, FFormat, FFrom, FLabel, FCreateTime, "
        "FModifyTime, FKeyword, FState, FContent, FPostil) values (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13)"));
    st.bindAll(d.id, d.folder, d.title, d.author, d.format, d.from, d.label, toOleDate(d.created),
               toOleDate(d.modified.isValid() ? d.modified : d.created), d.keyword, d.state, d.content, d.note);
    st.exec();
}

inline void addTextResource(Connection &c, int resId, const QByteArray &text, std::initializer_list<int> docs,
                            int type = 0)
{
    Statement st(c, QStringLiteral("insert into TRes (FResID, FResType, FFrom, FRes) values (?1, ?2, ?3, ?4)"));
    st.bindAll(resId, type, QStringLiteral("http://example.com/r%1").arg(resId), text);
    st.exec();
    for (int doc : docs) {
        Statement dep(c, QStringLiteral("insert into TDep (FDocID, FResID, FResName) values (?1, ?2, ?3)"));
        dep.bindAll(doc, resId, QStringLiteral("r%1.htm").arg(resId));
        dep.exec();
    }
}

} // namespace kestrum::test
