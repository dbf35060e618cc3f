/*
 * Lets a wizard page pick a second cabinet and shows its folder tree. choose() asks for a file and
 * calls open(). When the file is the open cabinet, open() reuses the main window's connection;
 * otherwise it opens a fresh Connection with a password prompt and a layout check. fill() copies
 * the folder tree into the model's tree, and refill() repeats that from whichever connection the
 * choice stands for.
 */
#include "CabinetChoice.h"
#include "common/LanguageWalker.h"
#include "common/WaitCursor.h"

#include "common/Dialogs.h"
#include "common/Forms.h"
#include "common/PanelContext.h"
#include "core/Error.h"
#include "core/Language.h"
#include "core/Paths.h"
#include "dialogs/InputPwdDialog.h"
#include "store/CabinetFile.h"
#include "store/Connection.h"
#include "store/FolderFunctions.h"
#include "store/FolderTree.h"
#include "store/TreeCache.h"
#include "store/dmData.h"
#include "tree/FolderTreeModel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

} // namespace

CabinetChoice::CabinetChoice(PanelContext &context, QWidget *page, const QString &cabinetLabel, const QString &treeLabel)
    : QObject(page)
    , m_context(context)
    , m_tree(std::make_unique<TFolderTree>())
    , m_model(new FolderTreeModel(*m_tree, this))
    , m_page(page)
    , m_text(new QLineEdit)
    , m_view(new QTreeView)
{
    m_text->setObjectName(QStringLiteral("txtCabinet"));
    m_text->setReadOnly(true);
    LanguageWalker::markAsData(m_text);
    auto *browse = new QPushButton(QStringLiteral("..."));
    browse->setObjectName(QStringLiteral("btnCabinet"));
    browse->setAccessibleName(cabinetLabel);
    LanguageWalker::markAsData(browse);
    browse->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(browse, &QPushButton::clicked, this, &CabinetChoice::choose);
    m_view->setObjectName(QStringLiteral("trvFavorite"));
    LanguageWalker::markAsData(m_view);
    m_view->setHeaderHidden(true);
    m_view->setUniformRowHeights(true);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setModel(m_model);
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this, &CabinetChoice::changed);

    auto *row = new QHBoxLayout;
    row->addWidget(m_text, 1);
    row->addWidget(browse);
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(buddyLabel(QStringLiteral("lblCabinet"), cabinetLabel, m_text));
    layout->addLayout(row);
    layout->addWidget(buddyLabel(QStringLiteral("lblFolder"), treeLabel, m_view));
    layout->addWidget(m_view, 1);
}

CabinetChoice::~CabinetChoice() = default;

bool CabinetChoice::chosen() const
{
    // The open-cabinet case ignores m_connection, which open() reset. A separate file counts only
    // while its connection is still open.
    return m_isOpenCabinet || (m_connection && m_connection->isOpen());
}

std::shared_ptr<cabvfs::PageKey> CabinetChoice::key() const
{
    // With no connection of its own, as for the open cabinet or before any choice, there is no key
    // to hand on.
    return m_connection ? m_connection->key() : nullptr;
}

int CabinetChoice::focusedFolder() const
{
    const TFolderNode *node = m_model->nodeAt(m_view->currentIndex());
    return node ? node->data.id : 0;
}

bool CabinetChoice::choose()
{
    const QString filter = Dialogs::qtFilter(lang("Str_1") + QStringLiteral("|*.cbt|") + lang("Str_2") + QStringLiteral("|*.*"));
    const QString path = Dialogs::openFileName(m_page, lang("Str_5"), Paths::dataDir(), filter);
    return !path.isEmpty() && open(path);
}

bool CabinetChoice::open(const QString &chosenPath)
{
    // An absolute path lets sameCabinetFile compare it with the open cabinet's path. It is also
    // what m_path and the text box show.
    const QString path = QFileInfo(chosenPath).absoluteFilePath();
    try {
        WaitCursor wait;
        if (m_context.cabinetOpen() && sameCabinetFile(path, m_context.connection().path())) {
            // A second connection would count identifiers of its own next to the program's
            // generators, and later captures would reuse them.
            fill(m_context.connection());
            m_connection.reset();
            m_isOpenCabinet = true;
        } else {
            auto fresh = std::make_unique<Connection>();
            DialogPasswordPrompt prompt(m_page->window());
            // With an empty password and the prompt given, the open may ask the user through
            // TfrmInputPwd. Any Error from opening or from the check lambda skips the assignment
            // below, so the old connection stays.
            TdmData::openDatabaseFile(*fresh, path, QString(), &prompt,
                                      [&path](Connection &c) { TdmData::checkCabinet(c, path); });
            fill(*fresh);
            // Assigned only after fill() succeeded; this destroys the previously chosen file's
            // connection.
            m_connection = std::move(fresh);
            m_isOpenCabinet = false;
        }
    } catch (const Error &e) {
        Dialogs::critical(m_page->window(), m_context.windowCaption(), e.message());
        return false;
    }
    // Reached only on success: a refused file changes neither the path, the text nor emits
    // changed().
    m_path = path;
    m_text->setText(QDir::toNativeSeparators(path));
    Q_EMIT changed();
    return true;
}

void CabinetChoice::fill(Connection &connection)
{
    // Filled into a tree of its own first: a read error leaves the previous choice shown.
    auto tree = std::make_unique<TFolderTree>();
    fillTree(*tree, connection);
    // The model holds a reference to *m_tree, so the new tree is copied into that same object by
    // encoding and decoding it rather than swapped in.
    decodeTree(encodeTree(*tree), *m_tree);
    // The first root row is expanded and made current, which also emits changed() through the
    // selection-model connection.
    const QModelIndex first = m_model->index(0, 0);
    if (first.isValid()) {
        m_view->expand(first);
        m_view->setCurrentIndex(first);
    }
}

void CabinetChoice::refill()
{
    try {
        if (m_isOpenCabinet && m_context.cabinetOpen())
            fill(m_context.connection());
        else if (m_connection && m_connection->isOpen())
            fill(*m_connection);
    } catch (const Error &e) {
        Dialogs::critical(m_page->window(), m_context.windowCaption(), e.message());
    }
}

} // namespace kestrum::ui
