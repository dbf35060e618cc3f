/*
 * Each DocFixture owns a throwaway test home and a cabinet copied into it. The cabinet is opened
 * the same way CabinetFixture opens it. A DocRow holds the defaults for one document, and addDoc
 * copies it into a DocRecord. Every writer takes its identifier from the data module's own
 * generator, so identifiers follow the order the rows were added in. The members are destroyed in
 * reverse order, so the data module goes first, then the settings object, and the test home last.
 */
#pragma once
// A fresh cabinet (a copy of the template) opened by a data module in a test home, with small
// writers for documents, resources and links, so each test states only the rows it is about.

#include "CabinetBuilder.h"
#include "TestHome.h"
#include "core/Global.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/dmData.h"

#include <memory>

namespace kestrum::test {

// Defaults for one document row, so a test sets only the fields it checks. State 6 is the value
// that tst_cli_docs reads back after "read no", and the default folder is 1.
struct DocRow
{
    int dirId = 1;
    QString title = QStringLiteral("doc");
    int format = 1;
    QByteArray content = QByteArrayLiteral("<html></html>");
    QString note;
    QString author;
    QString keyword;
    QString from;
    int state = 6;
    int label = 0;
    QString ext = QStringLiteral(".htm");
};

class DocFixture
{
public:
    // m_path is assigned in the body, after m_home exists. The template is copied before the data
    // module opens it, and the settings object is made before the data module.
    explicit DocFixture(const QString &name = QStringLiteral("c.cbt"))
    {
        m_path = m_home.file(name);
        CabinetBuilder::copyTemplate(m_path);
        m_global = std::make_unique<TGlobal>(m_home.file(QStringLiteral("Kestrum.ini")));
        m_dm = std::make_unique<TdmData>();
        m_dm->openCabinet(m_path, false);
    }

    Connection &db() { return m_dm->connection(); }
    TdmData &dm() { return *m_dm; }
    QString path() const { return m_path; }
    const TestHome &home() const { return m_home; }

    // Fields left out of the DocRecord keep the builder's defaults. The created time is fixed at
    // OLE date 45000.5, so every document carries the same stamp.
    int addDoc(const DocRow &r)
    {
        const int id = m_dm->docIds().next();
        CabinetBuilder::insert(db(), DocRecord{.id = id, .folder = r.dirId, .title = r.title, .ext = r.ext,
                                               .author = r.author, .format = r.format, .from = r.from,
                                               .label = r.label, .keyword = r.keyword, .state = r.state,
                                               .content = r.content, .note = r.note,
                                               .created = fromOleDate(45000.5)});
        return id;
    }

    int addRes(const QByteArray &bytes, int type = 1, const QString &from = QString())
    {
        const int id = m_dm->resIds().next();
        CabinetBuilder::insert(db(), ResRecord{.id = id, .type = type,
                                               .from = from.isNull() ? QStringLiteral("http://x/%1").arg(id) : from,
                                               .bytes = bytes});
        return id;
    }

    void link(int docId, int resId, const QString &resName) { CabinetBuilder::link(db(), docId, resId, resName); }

    int addFolder(int parent, const QString &name)
    {
        const int id = m_dm->folderIds().next();
        CabinetBuilder::insert(db(), FolderRecord{.id = id, .parent = parent, .name = name});
        return id;
    }

    // Binds ARG to ?1 and returns what CabinetBuilder::number gives back for the first column.
    int count(const QString &sql, int arg) { return CabinetBuilder::number(db(), sql, {arg}); }

private:
    // Declared first, so it is built before the path is taken from it and destroyed after the data
    // module has let go of the cabinet.
    TestHome m_home;
    QString m_path;
    std::unique_ptr<TGlobal> m_global;
    std::unique_ptr<TdmData> m_dm;
};

} // namespace kestrum::test
