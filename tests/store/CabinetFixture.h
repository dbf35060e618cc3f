#pragma once
// A cabinet for a test: a copy of the template in a fresh test home, opened by a data module
// with its own settings object, and quick writers for folders, documents, resources and links.
// Raw helpers build the odd files (foreign, old layout, damaged) that refusals are tested on.
// Other test folders include it by path: #include "../store/CabinetFixture.h".

#include "CabinetBuilder.h"
#include "TestHome.h"
#include "core/Global.h"
#include "core/Paths.h"
#include "store/Connection.h"
#include "store/Statement.h"
#include "store/dmData.h"

#include <QVariantList>
#include <memory>

namespace kestrum::test {

class CabinetFixture
{
public:
    // Copies the template to NAME in the test home and, with OPEN, opens it (without making it
    // the current cabinet).
    explicit CabinetFixture(const QString &name = QStringLiteral("cabinet.cbt"), bool open = true)
        : m_path(m_home.file(name))
    {
        copyTemplate(m_path);
        m_global = std::make_unique<TGlobal>(m_home.file(QStringLiteral("Kestrum.ini")));
        m_dm = std::make_unique<TdmData>();
        if (open)
            m_dm->openCabinet(m_path, false);
    }

    // A byte copy of the template at PATH.
    static void copyTemplate(const QString &path) { CabinetBuilder::copyTemplate(path); }

    TestHome &home() { return m_home; }
    QString path() const { return m_path; }
    TGlobal &global() { return *m_global; }
    TdmData &dm() { return *m_dm; }
    Connection &db() { return m_dm->connection(); }

    // Rows with the given identifier, or the next one of the data module's generators when 0.
    int addFolder(int parent, const QString &name, int id = 0, int property = 0, int sort = 100)
    {
        if (id == 0)
            id = m_dm->folderIds().next();
        CabinetBuilder::insert(db(), FolderRecord{.id = id, .parent = parent, .name = name, .sort = sort,
                                                  .property = property});
        return id;
    }

    int addDoc(int folder, const QString &title = QStringLiteral("doc"), int id = 0,
               const QByteArray &content = QByteArrayLiteral("<html></html>"), int format = 1)
    {
        if (id == 0)
            id = m_dm->docIds().next();
        CabinetBuilder::insert(db(), DocRecord{.id = id, .folder = folder, .title = title, .format = format,
                                               .keyword = QStringLiteral(""), .content = content,
                                               .note = QStringLiteral(""), .created = fromOleDate(kCreated)});
        return id;
    }

    int addRes(const QString &from, const QByteArray &bytes = QByteArrayLiteral("x"), int type = 1, int id = 0)
    {
        if (id == 0)
            id = m_dm->resIds().next();
        CabinetBuilder::insert(db(), ResRecord{.id = id, .type = type, .from = from, .bytes = bytes, .created = kCreated});
        return id;
    }

    void link(int doc, int res, const QString &name) { CabinetBuilder::link(db(), doc, res, name); }

    // Runs SQL with the values bound to ?1, ?2, ... on CONNECTION (the fixture's by default).
    void run(const QString &sql, const QVariantList &values = {}) { CabinetBuilder::run(db(), sql, values); }
    static void run(Connection &c, const QString &sql, const QVariantList &values = {})
    {
        CabinetBuilder::run(c, sql, values);
    }

    // The first column of the first row, as an integer (0 when there is none).
    int number(const QString &sql, const QVariantList &values = {}) { return CabinetBuilder::number(db(), sql, values); }

private:
    static constexpr double kCreated = 45000.5;

    TestHome m_home;
    QString m_path;
    std::unique_ptr<TGlobal> m_global;
    std::unique_ptr<TdmData> m_dm;
};

} // namespace kestrum::test
