/*
 * Test helpers for small cabinets. TestCabinet copies the template to a path, keeps one connection
 * open to it for its lifetime, and adds rows through CabinetBuilder. SeededIds reads a cabinet's
 * largest identifiers once, when it is built, and counts up from them in memory, so rows added
 * after it was made do not move its counters.
 */
#pragma once
// Small cabinets for the exchange tests: a copy of the template with rows added by hand, and an
// identifier source that continues after the largest identifiers of a cabinet.

#include "CabinetBuilder.h"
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
    // A file that cannot be opened reads as an empty array, so a missing file and an empty one
    // look the same to callers.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    // Missing parent directories are made first. Truncate drops any earlier content, and a failed
    // open fails the current test and returns without writing.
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
        // The template has to be copied before the connection opens, because the connection opens
        // the file at this path.
        CabinetBuilder::copyTemplate(path);
        m_connection.open(path);
    }

    Connection &connection() { return m_connection; }
    QString path() const { return m_path; }

    void addFolder(int id, int parent, const QString &name)
    {
        CabinetBuilder::insert(m_connection, FolderRecord{.id = id, .parent = parent, .name = name, .property = 7,
                                                          .memo = QStringLiteral("memo")});
    }
    void addDoc(int id, int folder, const QString &name, int format = 1, const QString &ext = QStringLiteral(".htm"),
                const QByteArray &content = QByteArrayLiteral("<html>x</html>"), const QString &from = QString())
    {
        // A null FROM is replaced by an empty, non-null string before the record is built.
        CabinetBuilder::insert(m_connection, DocRecord{.id = id, .folder = folder, .title = name, .ext = ext,
                                                       .format = format,
                                                       .from = from.isNull() ? QStringLiteral("") : from, .label = 3,
                                                       .content = content, .note = QStringLiteral("note")});
    }
    void addRes(int id, const QString &from, const QByteArray &bytes, int type = 1)
    {
        CabinetBuilder::insert(m_connection, ResRecord{.id = id, .type = type, .from = from, .bytes = bytes});
    }
    void addDep(int doc, int res, const QString &name) { CabinetBuilder::link(m_connection, doc, res, name); }

    int count(const QString &sql, const QVariantList &params = {})
    {
        return CabinetBuilder::number(m_connection, sql, params, -1);
    }
    QString text(const QString &sql, const QVariantList &params = {})
    {
        return CabinetBuilder::text(m_connection, sql, params);
    }
    // "docname:resname=resfrom" lines of every link, sorted, for comparing whole link sets.
    QStringList links(int docId)
    {
        // The inner join leaves out any link whose resource row is missing.
        Statement st(m_connection, QStringLiteral("SELECT TDep.FResName, TRes.FFrom FROM TDep JOIN TRes ON TDep.FResID=TRes.FResID "
                                                  "WHERE TDep.FDocID=?1"));
        st.bind(1, docId);
        QStringList out;
        while (st.step())
            out << st.textValue(0) + QLatin1Char('=') + st.textValue(1);
        // Sorting makes two link sets compare equal whatever order the query returns rows in.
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
        // Folder ids never start below 11: if the largest FDirID is 3 the first new folder is 11,
        // and if it is 20 the first is 21.
        m_folder = qMax(maxOf(c, QStringLiteral("SELECT max(FDirID) FROM TDirectory")) + 1, 11);
        m_doc = maxOf(c, QStringLiteral("SELECT max(FDocID) FROM TDoc")) + 1;
        m_res = maxOf(c, QStringLiteral("SELECT max(FResID) FROM TRes")) + 1;
    }
    // Each call returns the current value and then advances it, so successive folders get 11, 12,
    // 13 and so on.
    int nextFolderId() override { return m_folder++; }
    int nextDocumentId() override { return m_doc++; }
    int nextResourceId() override { return m_res++; }

private:
    static int maxOf(Connection &c, const QString &sql)
    {
        Statement st(c, sql);
        // When the query returns no row the maximum counts as 0, so the first identifier handed
        // out is 1.
        return st.step() ? st.intValue(0) : 0;
    }
    int m_folder, m_doc, m_res;
};

} // namespace kestrum::test
