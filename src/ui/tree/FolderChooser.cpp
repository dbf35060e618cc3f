/*
 * Builds a modal folder picker over a private copy of a folder tree. The constructor copies the
 * tree through the tree cache's encoding, puts it in a FolderTreeModel, restores the expanded
 * folders and makes the first top-level row current. Each change of the current row runs
 * onCurrentChanged, which records the folder id and its path and enables "确认" only while a real
 * folder is current. The static helpers build the dialog, run it through Dialogs::exec and copy
 * the answers out only when it was accepted; chooseFolders first switches the model to check boxes
 * and ticks the given ids.
 */
#include "FolderChooser.h"

#include "FolderTreeModel.h"
#include "common/Dialogs.h"
#include "common/LanguageWalker.h"
#include "core/Error.h"
#include "store/FolderFunctions.h"
#include "store/FolderTree.h"
#include "store/TreeCache.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kestrum::ui {

FolderChooser::FolderChooser(const TFolderTree &tree, Connection *connection, QWidget *parent)
    : QDialog(parent)
    , m_tree(std::make_unique<TFolderTree>())
    , m_view(new QTreeView)
    , m_ok(new QPushButton(QStringLiteral("确认")))
    , m_connection(connection)
{
    setObjectName(QStringLiteral("frmDir"));
    setWindowTitle(QStringLiteral("选择文件夹"));
    // The main tree as it is shown, expanded folders included, through the tree cache's format.
    decodeTree(encodeTree(tree), *m_tree);
    // The model is built on m_tree, the copy, so expanding or checking folders here never changes
    // the caller's tree; m_tree has to be filled before this line.
    m_model = new FolderTreeModel(*m_tree, this);

    m_view->setObjectName(QStringLiteral("trvDir"));
    m_view->setAccessibleName(QStringLiteral("trvDir"));
    LanguageWalker::markAsData(m_view);
    m_view->setHeaderHidden(true);
    m_view->setUniformRowHeights(true);
    // Names cannot be edited in the chooser, unlike the main tree, which allows editing on a key
    // press or a click on the selected row.
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setModel(m_model);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    auto *cancel = new QPushButton(QStringLiteral("取消"));
    cancel->setObjectName(QStringLiteral("btnCancel"));
    // Enter closes the dialog as "cancel" (keyPressEvent); neither button is the default.
    for (QPushButton *b : {m_ok, cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_view);
    layout->addLayout(buttons);
    resize(300, 360);

    // Connected before the expansion and focus below, so making the first row current already runs
    // the handler.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) { onCurrentChanged(current); });
    // Replays the expanded flags carried over in the copy; returning true keeps the walk going
    // over every node.
    m_tree->visit([this](TFolderNode *node) {
        if (node->expanded)
            m_view->expand(m_model->indexOf(node));
        return true;
    });
    // The first top-level folder is always expanded and made current, whatever folder was current
    // in the main window.
    const QModelIndex first = m_model->index(0, 0);
    m_view->expand(first);
    m_view->setCurrentIndex(first);
    // With an empty tree FIRST is invalid and setCurrentIndex signals nothing, so this direct call
    // is what disables "确认"; on a filled tree it only repeats the same result.
    onCurrentChanged(first);
    m_view->setFocus();
    LanguageWalker::apply(this);
}

FolderChooser::~FolderChooser() = default;

void FolderChooser::onCurrentChanged(const QModelIndex &current)
{
    const TFolderNode *node = m_model->nodeAt(current);
    // "确认" with no folder would hand the caller folder 0, which names no folder.
    m_ok->setEnabled(node != nullptr);
    if (!node)
        return;
    m_focusedId = node->data.id;
    // With a connection the stored path is used; an Error from folderPath falls through to the
    // path built from the tree's own names.
    if (m_connection) {
        try {
            m_focusedPath = folderPath(*m_connection, m_focusedId);
            return;
        } catch (const Error &) {
            // the names in the tree will do
        }
    }
    // Each ancestor prepends "/name": for folder B under top-level A the path goes "/", then
    // "/B/", then "/A/B/", so it ends with a slash.
    QString path = QStringLiteral("/");
    for (const TFolderNode *n = node; n; n = n->parent())
        path.prepend(QLatin1Char('/') + systemFolderName(n->data.id, n->data.name));
    m_focusedPath = path;
}

void FolderChooser::setCheckMode(bool on)
{
    // Kept before the mode change because the reset loses the current row; m_focusedId is set
    // again when setCurrentIndex below fires the handler.
    const int focused = m_focusedId;
    m_model->setCheckMode(on);
    // A reset forgets the expanded folders and the focus; give them back.
    m_tree->visit([this](TFolderNode *node) {
        if (node->expanded)
            m_view->expand(m_model->indexOf(node));
        return true;
    });
    const QModelIndex index = m_model->indexOfFolder(focused);
    m_view->expand(m_model->index(0, 0));
    // A focused folder no longer found in the reset model gives way to the first top-level row.
    m_view->setCurrentIndex(index.isValid() ? index : m_model->index(0, 0));
}

void FolderChooser::checkFolders(const QStringList &ids)
{
    // For {" 12", "x", "999"}: " 12" trims to 12 and is checked if present, "x" fails toInt and
    // 999 finds no row, so both are skipped; a repeated id is simply checked again.
    for (const QString &text : ids) {
        bool ok = false;
        const int id = text.trimmed().toInt(&ok);
        const QModelIndex index = ok ? m_model->indexOfFolder(id) : QModelIndex();
        if (index.isValid())
            m_model->setData(index, Qt::Checked, Qt::CheckStateRole);
    }
}

QStringList FolderChooser::checkedFolders() const
{
    QStringList ids;
    // The visit runs over the copy, so the ids come out in the order the visit walks the tree.
    m_tree->visit([&ids](TFolderNode *node) {
        if (node->checked)
            ids << QString::number(node->data.id);
        return true;
    });
    return ids;
}

void FolderChooser::keyPressEvent(QKeyEvent *event)
{
    // Return and keypad Enter both reject, so a key press never accepts; the "确认" button is the
    // way to accept.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool FolderChooser::chooseFolder(QWidget *parent, const TFolderTree &tree, int *folderId, QString *path, Connection *connection)
{
    FolderChooser chooser(tree, connection, parent);
    // An acceptance with folder 0 counts as a refusal, so *folderId is written only for a real
    // folder.
    if (Dialogs::exec(chooser) != QDialog::Accepted || chooser.focusedFolder() == 0)
        return false;
    *folderId = chooser.focusedFolder();
    if (path)
        *path = chooser.focusedPath();
    return true;
}

bool FolderChooser::chooseFolders(QWidget *parent, const TFolderTree &tree, QStringList *checked)
{
    // No connection is passed: check mode answers ids only and needs no stored paths.
    FolderChooser chooser(tree, nullptr, parent);
    chooser.setCheckMode(true);
    chooser.checkFolders(*checked);
    // *checked was only read so far; on cancel the caller's list stays as it was.
    if (Dialogs::exec(chooser) != QDialog::Accepted)
        return false;
    *checked = chooser.checkedFolders();
    return true;
}

} // namespace kestrum::ui
