#pragma once
// The commands of a window, registered once from a table: name (the QAction's objectName, so
// language files and tests find it), caption, hint, shortcut, icon and the rules for its enabled
// and checked state. Menus, tool bars, context menus and the tray menu only point at these
// actions. The rules are re-evaluated in one place, soon after anything may have changed them
// (a command ran, the focus or a selection moved, a menu is about to open) and once a second.
// Rules must be cheap: they read state the windows already hold, never the database. Every
// command runs through runGuarded, so an error it throws is shown, not left to the event loop.

#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QTimer;
class QWidget;

namespace kestrum::ui {

struct TActionDef
{
    QString name = {};                // e.g. "cmCabinetNew"
    QString caption = {};             // built-in text; a language file may replace it
    QString hint = {};                // tool tip and status tip
    QKeySequence shortcut = {};
    QString icon = {};                // freedesktop icon name; empty for none
    std::function<void()> run = {};
    std::function<bool()> enabled = {};   // empty: always enabled
    std::function<bool()> checked = {};   // empty: not checkable
    QString group = {};               // actions sharing a group are exclusive (radio items)
    std::function<bool()> visible = {};   // empty: always visible
};

class ActionTable : public QObject
{
    Q_OBJECT
public:
    // Actions are added to OWNER, so their shortcuts work while OWNER's window is active.
    explicit ActionTable(QWidget *owner);

    QAction *add(const TActionDef &def);
    void add(const QList<TActionDef> &defs);
    // nullptr when no action has that name.
    QAction *action(const QString &name) const;
    QList<QAction *> actions() const { return m_order; }

    // Fills MENU with the named actions in order; an empty name is a separator. Menus refresh
    // the rules before they open.
    void fill(QMenu *menu, const QStringList &names);
    void watch(QMenu *menu);

    // Runs the named action's command as a click would, after refreshing its rules; returns
    // false when it is missing, hidden or disabled. Tests drive the windows through this.
    bool trigger(const QString &name);

Q_SIGNALS:
    // After every evaluation of the rules: the moment the status bar refreshes too.
    void updated();

public Q_SLOTS:
    // Coalesces: the rules run once when the event loop is next idle.
    void scheduleUpdate();
    void updateNow();

private:
    struct Entry
    {
        QAction *action;
        std::function<bool()> enabled;
        std::function<bool()> checked;
        std::function<bool()> visible;
    };
    QWidget *m_owner;
    QHash<QString, Entry> m_entries;
    QList<QAction *> m_order;
    QHash<QString, QActionGroup *> m_groups;
    QTimer *m_pending;
    QTimer *m_heartbeat;
};

} // namespace kestrum::ui
