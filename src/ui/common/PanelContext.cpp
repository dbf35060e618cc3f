/*
 * Holds what the main window hands its panels and routes requests between them. It keeps
 * references to the data module, folder tree, action table and notice, plus the frame's menus and
 * tool bars by object name and the commands installed later by action name. runGuarded does
 * nothing without an open cabinet, and runCommand does nothing for an unknown name. inFront checks
 * that every stacked page set above a widget is turned to it.
 */
#include "PanelContext.h"

#include "ActionTable.h"
#include "Guarded.h"
#include "core/Language.h"
#include "store/dmData.h"

#include <QMenu>
#include <QStackedWidget>
#include <QToolBar>

namespace kestrum::ui {

PanelContext::PanelContext(TdmData *data, TFolderTree &tree, ActionTable &actions, DocumentNotice &notice,
    QWidget *dialogParent, QObject *parent)
    : QObject(parent)
    , m_data(data)
    , m_tree(tree)
    , m_actions(actions)
    , m_notice(notice)
    , m_dialogParent(dialogParent)
{
}

bool PanelContext::cabinetOpen() const
{
    // A null data module counts as no cabinet, so callers check this before asking for
    // connection().
    return m_data && m_data->isOpen();
}

Connection &PanelContext::connection() const
{
    Q_ASSERT(m_data);
    return m_data->connection();
}

QString PanelContext::windowCaption() const
{
    return lang("AppTitle");
}

void PanelContext::addMenu(QMenu *menu)
{
    // The object name is the key; a second menu with the same name replaces the first.
    m_menus.insert(menu->objectName(), menu);
}

void PanelContext::addToolBar(QToolBar *bar)
{
    m_toolBars.insert(bar->objectName(), bar);
}

void PanelContext::runGuarded(const std::function<void()> &work) const
{
    // With no cabinet open the work is dropped silently: it is neither run nor reported.
    if (cabinetOpen())
        ui::runGuarded(m_dialogParent, work);
}

void PanelContext::setCommand(const QString &actionName, std::function<void()> run)
{
    m_commands.insert(actionName, std::move(run));
    // The action table is asked to update, so the action's enabled state follows the newly set
    // command.
    m_actions.scheduleUpdate();
}

void PanelContext::runCommand(const QString &actionName) const
{
    // An unknown name yields an empty function, which is skipped.
    if (const auto run = m_commands.value(actionName))
        run();
}

bool PanelContext::inFront(const QWidget *widget)
{
    // A tab widget keeps its pages in a stacked widget: every one met on the way up must show
    // the branch WIDGET is on.
    for (const QWidget *w = widget; w && !w->isWindow(); w = w->parentWidget()) {
        // Only stacked parents are checked; a page that is not current in any of them, however
        // deep, makes the widget count as hidden.
        if (const auto *stack = qobject_cast<const QStackedWidget *>(w->parentWidget())) {
            if (stack->currentWidget() != w)
                return false;
        }
    }
    return true;
}

} // namespace kestrum::ui
