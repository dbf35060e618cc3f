/*
 * Turns TActionDef records into QActions on the owner widget and keeps their visible, enabled and
 * checked rules in m_entries, keyed by name. Every rule is applied in updateNow. updateNow is
 * reached from a zero-interval single-shot timer that merges repeated scheduleUpdate calls, a
 * one-second heartbeat, focus changes anywhere in the application, and aboutToShow of the watched
 * menus. Each pass emits updated. Names must be unique, and m_order keeps the actions in the order
 * they were added.
 */
#include "ActionTable.h"

#include "Guarded.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QTimer>
#include <QWidget>

namespace kestrum::ui {

ActionTable::ActionTable(QWidget *owner)
    : QObject(owner)
    , m_owner(owner)
    , m_pending(new QTimer(this))
    , m_heartbeat(new QTimer(this))
{
    m_pending->setSingleShot(true);
    // A zero interval fires as soon as the event loop handles timers, so many scheduleUpdate calls
    // in one turn cost one pass.
    m_pending->setInterval(0);
    connect(m_pending, &QTimer::timeout, this, &ActionTable::updateNow);
    // Task states and timers change without any event of ours; a slow beat catches them.
    m_heartbeat->setInterval(1000);
    connect(m_heartbeat, &QTimer::timeout, this, &ActionTable::updateNow);
    m_heartbeat->start();
    // focusChanged carries two widgets; the slot takes no arguments, and Qt allows that.
    connect(qApp, &QApplication::focusChanged, this, &ActionTable::scheduleUpdate);
}

QAction *ActionTable::add(const TActionDef &def)
{
    // Duplicate names are caught only in debug builds.
    Q_ASSERT(!m_entries.contains(def.name));
    auto *action = new QAction(def.caption, m_owner);
    action->setObjectName(def.name);
    // When there is no hint, the tool tip falls back to the caption, while the status tip stays
    // empty.
    action->setToolTip(def.hint.isEmpty() ? def.caption : def.hint);
    action->setStatusTip(def.hint);
    if (!def.shortcut.isEmpty())
        action->setShortcut(def.shortcut);
    if (!def.icon.isEmpty())
        action->setIcon(QIcon::fromTheme(def.icon));
    if (def.checked || !def.group.isEmpty())
        action->setCheckable(true);
    if (!def.group.isEmpty()) {
        // The reference into m_groups lets the first action of a group create it; QActionGroup is
        // exclusive by default, so its actions behave as radio items.
        QActionGroup *&group = m_groups[def.group];
        if (!group) {
            group = new QActionGroup(this);
            group->setObjectName(def.group);
        }
        group->addAction(action);
    }
    if (def.run) {
        auto run = def.run;
        // run is copied into the lambda so the def need not outlive the table. The rules are
        // refreshed afterwards because the command may have changed the state they read.
        connect(action, &QAction::triggered, this, [this, run] {
            runGuarded(m_owner->window(), run);
            scheduleUpdate();
        });
    }
    m_owner->addAction(action);
    // The entry keeps copies of the rules; empty rules are skipped in updateNow, so the action
    // keeps its current state.
    m_entries.insert(def.name, Entry{action, def.enabled, def.checked, def.visible});
    m_order.append(action);
    scheduleUpdate();
    return action;
}

void ActionTable::add(const QList<TActionDef> &defs)
{
    for (const TActionDef &def : defs)
        add(def);
}

QAction *ActionTable::action(const QString &name) const
{
    auto it = m_entries.constFind(name);
    return it == m_entries.cend() ? nullptr : it->action;
}

void ActionTable::fill(QMenu *menu, const QStringList &names)
{
    // A panel built without the main window's frame has no menus to fill.
    if (!menu)
        return;
    // A name with no action only logs a warning; the rest of the menu is still filled.
    for (const QString &name : names) {
        if (name.isEmpty()) {
            menu->addSeparator();
        } else if (QAction *a = action(name)) {
            menu->addAction(a);
        } else {
            qWarning("ActionTable: no action %s", qPrintable(name));
        }
    }
    watch(menu);
}

void ActionTable::watch(QMenu *menu)
{
    // UniqueConnection keeps a menu that is filled or watched twice from refreshing twice.
    connect(menu, &QMenu::aboutToShow, this, &ActionTable::updateNow, Qt::UniqueConnection);
}

bool ActionTable::trigger(const QString &name)
{
    QAction *a = action(name);
    if (!a)
        return false;
    // The rules are refreshed first, so a stale enabled or visible state neither blocks a command
    // nor lets a disabled one run.
    updateNow();
    if (!a->isEnabled() || !a->isVisible())
        return false;
    a->trigger();
    return true;
}

void ActionTable::scheduleUpdate()
{
    if (!m_pending->isActive())
        m_pending->start();
}

void ActionTable::updateNow()
{
    // Stopping the pending timer drops a refresh that was already scheduled, because this pass
    // covers it.
    m_pending->stop();
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.visible)
            e.action->setVisible(e.visible());
        if (e.enabled)
            e.action->setEnabled(e.enabled());
        if (e.checked)
            e.action->setChecked(e.checked());
    }
    Q_EMIT updated();
}

} // namespace kestrum::ui
