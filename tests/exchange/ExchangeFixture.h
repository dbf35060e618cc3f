#pragma once
// Small cabinets for the exchange tests: a copy of the template with rows added by hand, and an
// identifier source that continues after the largest identifiers of a cabinet.

#include "TestHome.h"
#include "core/Error.h"
#include "store/IdentifierSource.h"
#include "store/Connection.h"
#include "store/Statement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace kestrum::test {

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class TestCabinet
{
public:
    explicit TestCabinet(const QString &path)
        : m_path(path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        if (!QFile::copy(programDir() + QStringLiteral("template.tcb"), path))
            throw Error(QStringLiteral("no template.tcb in ") + programDir());
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        m_connection.open(path);
    }

    Connection &connection() { return m_connection; }
    QString path() const { return m_path; }

    void addFolder(int id, int parent, const QString &name)
    {
        Statement(m_connection, QStringLiteral("INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort, FProperty, FMemo) "
                                               "VALUES (?1, ?2, ?3, 100, 7, 'memo')"))
            .bindAll(id, parent, name)
            .exec();
    }
    void addDoc(int id, int folder, const QString &name, int format = 1, const QString &ext = QStringLiteral(".htm"),
                const QByteArray &content = QByteArrayLiteral("<html>x</html>"), const QString &from = QString())
    {
        Statement(m_connection, QStringLiteral("INSERT INTO TDoc (FDocID, FDirID, FDocName, FDocExt, FFormat, FContent, "
                                               "FFrom, FState, FLabel, FPostil) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, 6, 3, 'note')"))
            .bindAll(id, folder, name, ext, format, content, from.isNull() ? QStringLiteral("") : from)
            .exec();
    }
    void addRes(int id, const QString &from, const QByteArray &bytes, int type = 1)
    {
        Statement(m_connection, QStringLiteral("INSERT INTO TRes (FResID, FResType, FFrom, FRes) VALUES (?1, ?2, ?3, ?4)"))
            .bindAll(id, type, from, bytes)
            .exec();
    }
    void addDep(int doc, int res, const QString &name)
    {
        Statement(m_connection, QStringLiteral("INSERT INTO TDep (FDocID, FResID, FResName) VALUES (?1, ?2, ?3)"))
            .bindAll(doc, res, name)
            .exec();
    }

    int count(const QString &sql, const QVariantList &params = {})
    {
        Statement st(m_connection, sql);
        for (int i = 0; i < params.size(); ++i)
            st.bindVariant(i + 1, params.at(i));
        return st.step() ? st.intValue(0) : -1;
    }
    QString text(const QString &sql, const QVariantList &params = {})
    {
        Statement st(m_connection, sql);
        for (int i = 0; i < params.size(); ++i)
            st.bindVariant(i + 1, params.at(i));
        return st.step() ? st.textValue(0) : QString();
    }
    // "docname:resname=resfrom" lines of every link, sorted, for comparing whole link sets.
    QStringList links(int docId)
    {
        Statement st(m_connection, QStringLiteral("SELECT TDep.FResName, TRes.FFrom FROM TDep JOIN TRes ON TDep.FResID=TRes.FResID "
                                                  "WHERE TDep.FDocID=?1"));
        st.bind(1, docId);
        QStringList out;
        while (st.step())
            out << st.textValue(0) + QLatin1Char('=') + st.textValue(1);
        out.sort();
        return out;
    }

private:
    QString m_path;
    Connection m_connection;
};

// Continues after the largest identifiers of a cabinet, as the open cabinet's generators do.
class SeededIds : public IIdentifierSource
{
public:
    explicit SeededIds(Connection &c)
    {
        m_folder = qMax(maxOf(c, QStringLiteral("SELECT max(FDirID) FROM TDirectory")) + 1, 11);
        m_doc = maxOf(c, QStringLiteral("SELECT max(FDocID) FROM TDoc")) + 1;
        m_res = maxOf(c, QStringLiteral("SELECT max(FResID) FROM TRes")) + 1;
    }
    int nextFolderId() override { return m_folder++; }
    int nextDocumentId() override { return m_doc++; }
    int nextResourceId() override { return m_res++; }

private:
    static int maxOf(Connection &c, const QString &sql)
    {
        Statement st(c, sql);
        return st.step() ? st.intValue(0) : 0;
    }
    int m_folder, m_doc, m_res;
};

} // namespace kestrum::test
