#pragma once
// A fresh cabinet (a copy of the template) opened by a data module in a test home, with small
// writers for documents, resources and links, so each test states only the rows it is about.

#include "TestHome.h"
#include "core/Global.h"
#include "core/Paths.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/dmData.h"

#include <QFile>
#include <memory>

namespace kestrum::test {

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
    explicit DocFixture(const QString &name = QStringLiteral("c.cbt"))
    {
        m_path = m_home.file(name);
        QFile::remove(m_path);
        if (!QFile::copy(Paths::programFile(QStringLiteral("template.tcb")), m_path))
            qFatal("no template.tcb in the program folder");
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
        m_global = std::make_unique<TGlobal>(m_home.file(QStringLiteral("Kestrum.ini")));
        m_dm = std::make_unique<TdmData>();
        m_dm->openCabinet(m_path, false);
    }

    Connection &db() { return m_dm->connection(); }
    TdmData &dm() { return *m_dm; }
    QString path() const { return m_path; }
    const TestHome &home() const { return m_home; }

    int addDoc(const DocRow &r)
    {
        const int id = m_dm->docIds().next();
        Statement st(db(), QStringLiteral(
            "INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FAuthor, FFormat, FFrom, FPath, FLabel, FCreateTime, "
            "FModifyTime, FExpiresTime, FKeyword, FProperty, FState, FScript, FPassword, FContent, FPostil) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '', ?8, 45000.5, 45000.5, 0, ?9, 0, ?10, 0, '', ?11, ?12)"));
        st.bindAll(id, r.dirId, r.title, r.ext, r.author, r.format, r.from, r.label, r.keyword, r.state, r.content, r.note);
        st.exec();
        return id;
    }

    int addRes(const QByteArray &bytes, int type = 1, const QString &from = QString())
    {
        const int id = m_dm->resIds().next();
        Statement st(db(), QStringLiteral("INSERT INTO TRes (FResID, FResType, FFrom, FRes) VALUES (?1, ?2, ?3, ?4)"));
        st.bindAll(id, type, from.isNull() ? QStringLiteral("http://x/%1").arg(id) : from, bytes);
        st.exec();
        return id;
    }

    void link(int docId, int resId, const QString &resName)
    {
        Statement st(db(), QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"));
        st.bindAll(docId, resId, resName);
        st.exec();
    }

    int addFolder(int parent, const QString &name)
    {
        const int id = m_dm->folderIds().next();
        Statement st(db(), QStringLiteral("INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (?1, ?2, ?3, 100)"));
        st.bindAll(id, parent, name);
        st.exec();
        return id;
    }

    int count(const QString &sql, int arg)
    {
        Statement st(db(), sql);
        st.bind(1, arg);
        st.step();
        return st.intValue(0);
    }

private:
    TestHome m_home;
    QString m_path;
    std::unique_ptr<TGlobal> m_global;
    std::unique_ptr<TdmData> m_dm;
};

} // namespace kestrum::test
