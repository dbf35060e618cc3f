#pragma once
// The automatic-download settings (frmDownCmdConf): whether and how often timed runs happen,
// whether one runs at start-up, and which classes of the command file's catalogue are fetched,
// each into its own folder. "设置" saves the choices into the cabinet as one unit, then the
// settings, and re-arms the automatic download timer; Esc and "关闭" leave everything as it was.

#include "autodown/AutoDownConfig.h"

#include <QDialog>
#include <QHash>

class QCheckBox;
class QSpinBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace kestrum::ui {

class ActionTable;
class PanelContext;

class TfrmDownCmdConf : public QDialog
{
    Q_OBJECT
public:
    // Reads COMMANDFILE and the cabinet's choices; throws kestrum::Error when the file is
    // missing or malformed. Needs an open cabinet.
    TfrmDownCmdConf(PanelContext &context, const QString &commandFile, QWidget *parent = nullptr);

    ActionTable &actions() const { return *m_actions; }
    // Saves and closes; on an error says so and stays open with nothing changed.
    void save();

private:
    void addNodes(QTreeWidgetItem *parent, QList<TAutoDownNode> &nodes);
    TAutoDownNode *focusedNode() const;
    void chooseFolder();
    void setFocusedChecked(bool checked);

    PanelContext &m_context;
    QList<TAutoDownNode> m_nodes;
    QHash<QTreeWidgetItem *, TAutoDownNode *> m_nodeOf;
    ActionTable *m_actions;
    QCheckBox *m_onStart;
    QCheckBox *m_useAutoDown;
    QSpinBox *m_interval;
    QTreeWidget *m_tree;
};

// Wires the command "新闻下载设置..." to this dialog.
void installAutoDownSettings(PanelContext &context);

} // namespace kestrum::ui
