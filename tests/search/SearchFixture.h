#pragma once
// A fresh cabinet (a copy of the template) with documents and resources written straight into
// its tables, so each search test states exactly the rows it is about.

#include "CabinetBuilder.h"
#include "TestHome.h"
#include "store/Connection.h"

#include <QDateTime>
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
    CabinetBuilder::copyTemplate(path);
    connection.open(path);
}

inline void addDoc(Connection &c, const FixtureDoc &d)
{
    CabinetBuilder::insert(c, DocRecord{.id = d.id, .folder = d.folder, .title = d.title, .ext = QString(),
                                        .author = d.author, .format = d.format, .from = d.from, .label = d.label,
                                        .keyword = d.keyword, .state = d.state, .content = d.content, .note = d.note,
                                        .created = d.created, .modified = d.modified});
}

inline void addTextResource(Connection &c, int resId, const QByteArray &text, std::initializer_list<int> docs,
                            int type = 0)
{
    CabinetBuilder::insert(c, ResRecord{.id = resId, .type = type, .bytes = text});
    for (int doc : docs)
        CabinetBuilder::link(c, doc, resId, QStringLiteral("r%1.htm").arg(resId));
}

} // namespace kestrum::test
