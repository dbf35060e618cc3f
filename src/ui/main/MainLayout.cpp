/*
 * Arranges the folder tree, document list and document pane in two nested splitters and switches
 * among three arrangements, keeping a separate pair of splitter sizes for each. The outer splitter
 * holds the browse panel, a widget wrapping the tree splitter, beside the pane; the inner splitter
 * holds tree and list. restore reads sizes, visibility and the arrangement from the MainUI section
 * of the ini file. save writes them back after storeSizes has taken the current splitter
 * positions.
 */
#include "MainLayout.h"

#include "core/IniFile.h"

#include <QSplitter>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

const QString kSection = QStringLiteral("MainUI");
// The smallest width and height of any area, and the least room setBrowseSize and setTreeSize
// leave the second area of a splitter.
constexpr int kMinimumArea = 50;

// For example, key("BrowWidth", 2) gives BrowWidth_2; the slot suffix keeps each arrangement's
// sizes apart.
QString key(const char *name, int slot)
{
    return QStringLiteral("%1_%2").arg(QLatin1String(name)).arg(slot);
}

// Only 1 or true, in any case and with blanks trimmed, count as true. An absent or blank value
// gives FALLBACK, and any other text gives false: " TRUE " is true, "yes" is false.
bool readBool(const IniFile &ini, const QString &name, bool fallback)
{
    const QString v = ini.value(kSection, name).trimmed().toLower();
    if (v.isEmpty())
        return fallback;
    return v == QLatin1String("1") || v == QLatin1String("true");
}

QSplitter *makeSplitter(const QString &name)
{
    auto *splitter = new QSplitter;
    splitter->setObjectName(name);
    splitter->setChildrenCollapsible(false);   // a splitter never snaps an area shut
    return splitter;
}

} // namespace

// m_brow only holds the tree splitter, so the tree and list can be hidden or resized against the
// pane as one widget.
MainLayout::MainLayout(QWidget *tree, QWidget *list, QWidget *pane, QObject *parent)
    : QObject(parent)
    , m_tree(tree)
    , m_list(list)
    , m_main(pane)
    , m_brow(new QWidget)
    , m_splTree(makeSplitter(QStringLiteral("splTree")))
    , m_splBrow(makeSplitter(QStringLiteral("splBrow")))
{
    m_tree->setObjectName(QStringLiteral("pnlTree"));
    m_list->setObjectName(QStringLiteral("pnlList"));
    m_main->setObjectName(QStringLiteral("pnlMain"));
    m_brow->setObjectName(QStringLiteral("pnlBrow"));
    for (QWidget *w : {m_tree, m_list, m_main, m_brow})
        w->setMinimumSize(kMinimumArea, kMinimumArea);

    m_splTree->addWidget(m_tree);
    m_splTree->addWidget(m_list);
    // The second area (the list here, the pane below) takes the extra room when the splitter
    // grows.
    m_splTree->setStretchFactor(1, 1);
    auto *browLayout = new QVBoxLayout(m_brow);
    browLayout->setContentsMargins(0, 0, 0, 0);
    browLayout->addWidget(m_splTree);
    m_splBrow->addWidget(m_brow);
    m_splBrow->addWidget(m_main);
    m_splBrow->setStretchFactor(1, 1);
    // The layout starts in slot 0 until restore applies the saved one.
    applySlot(0);
}

QWidget *MainLayout::centralWidget() const
{
    return m_splBrow;
}

void MainLayout::applySlot(int slot)
{
    // Any slot outside 0..2 falls back to 0; a stored value of 5, for example, gives slot 0.
    m_slot = (slot >= 0 && slot <= 2) ? slot : 0;
    // Slot 0: browse panel left, tree above the list. Slot 1: browse panel on top, tree left of
    // the list. Slot 2: browse panel left, tree left of the list.
    m_splBrow->setOrientation(m_slot == 1 ? Qt::Vertical : Qt::Horizontal);
    m_splTree->setOrientation(m_slot == 0 ? Qt::Vertical : Qt::Horizontal);
    // The slot's stored sizes are applied after the orientation changes, because setBrowseSize and
    // setTreeSize measure along the current orientation.
    setBrowseSize(m_browSize[m_slot]);
    setTreeSize(m_treeSize[m_slot]);
}

// A size is taken only while both areas of its splitter are shown. With one hidden, the splitter's
// first size would not be the area's real size and would overwrite the stored one.
void MainLayout::storeSizes()
{
    if (m_main->isVisible() && m_brow->isVisible())
        m_browSize[m_slot] = browseSize();
    if (m_tree->isVisible() && m_list->isVisible())
        m_treeSize[m_slot] = treeSize();
}

// With TOGGLE the area's visibility flips; without it the area keeps its state, which lets restore
// apply a saved kind without changing anything.
void MainLayout::applyVisibility(Visibility kind, bool toggle)
{
    m_visibleState = kind;
    switch (kind) {
    case ShowAll:
        m_tree->show();
        m_brow->show();
        m_main->show();
        applySlot(m_slot);
        break;
    case FolderArea:
        m_tree->setVisible(toggle ? m_tree->isHidden() : !m_tree->isHidden());
        break;
    case BrowsePanel:
        m_brow->setVisible(toggle ? m_brow->isHidden() : !m_brow->isHidden());
        break;
    case DocumentPane: {
        // The sizes are stored before the pane hides and reapplied when it shows again, so the
        // browse panel gets back the size it had beside the pane.
        const bool show = toggle ? m_main->isHidden() : !m_main->isHidden();
        if (!show)
            storeSizes();
        m_main->setVisible(show);
        if (show)
            applySlot(m_slot);
        break;
    }
    }
}

void MainLayout::applyDefault()
{
    applySlot(0);
    applyVisibility(ShowAll, false);
    // applyVisibility has already reapplied slot 0's previous size, so the browse size is stored
    // and set again afterwards.
    m_browSize[0] = 200;
    setBrowseSize(200);
}

void MainLayout::restore(const IniFile &ini)
{
    // Defaults per slot: the browse panel is 200 wide, 150 high and 200 wide; the tree is 150
    // high, 200 wide and 100 wide.
    m_browSize = {ini.intValue(kSection, key("BrowWidth", 0), 200), ini.intValue(kSection, key("BrowHeight", 1), 150),
                  ini.intValue(kSection, key("BrowWidth", 2), 200)};
    m_treeSize = {ini.intValue(kSection, key("TreeHeight", 0), 150), ini.intValue(kSection, key("TreeWidth", 1), 200),
                  ini.intValue(kSection, key("TreeWidth", 2), 100)};
    m_tree->setVisible(!readBool(ini, QStringLiteral("WinTreeClose"), false));
    m_brow->setVisible(!readBool(ini, QStringLiteral("WinBrowClose"), false));
    m_main->setVisible(!readBool(ini, QStringLiteral("WinMainClose"), false));
    // Applied after the three flags so the slot's sizes are set against the restored visibility.
    applySlot(ini.intValue(kSection, QStringLiteral("ViewLayout"), 0));
    int state = ini.intValue(kSection, QStringLiteral("VisibleState"), 0);
    // Any stored kind outside the enum's range falls back to ShowAll.
    if (state < ShowAll || state > DocumentPane)
        state = ShowAll;
    // ShowAll shows every area again, overriding the three Close flags read above; the other kinds
    // keep the areas as those flags left them.
    applyVisibility(static_cast<Visibility>(state), false);
}

void MainLayout::save(IniFile &ini)
{
    storeSizes();
    ini.setInt(kSection, QStringLiteral("ViewLayout"), m_slot);
    // The browse sizes are only meaningful while the pane beside them is shown.
    if (!m_main->isHidden()) {
        ini.setInt(kSection, key("BrowWidth", 0), m_browSize[0]);
        ini.setInt(kSection, key("BrowHeight", 1), m_browSize[1]);
        ini.setInt(kSection, key("BrowWidth", 2), m_browSize[2]);
    }
    // Tree sizes are written even when an area is hidden; storeSizes then kept the last sizes
    // taken while both were shown.
    ini.setInt(kSection, key("TreeHeight", 0), m_treeSize[0]);
    ini.setInt(kSection, key("TreeWidth", 1), m_treeSize[1]);
    ini.setInt(kSection, key("TreeWidth", 2), m_treeSize[2]);
    ini.setInt(kSection, QStringLiteral("VisibleState"), m_visibleState);
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    ini.setValue(kSection, QStringLiteral("WinTreeClose"), flag(m_tree->isHidden()));
    ini.setValue(kSection, QStringLiteral("WinBrowClose"), flag(m_brow->isHidden()));
    ini.setValue(kSection, QStringLiteral("WinMainClose"), flag(m_main->isHidden()));
}

int MainLayout::browseSize() const
{
    // This is the first area's length along the splitter: the browse panel's width, or its height
    // in slot 1. It is 0 if the splitter has no areas.
    return m_splBrow->sizes().value(0);
}

int MainLayout::treeSize() const
{
    return m_splTree->sizes().value(0);
}

void MainLayout::setBrowseSize(int size)
{
    // The total is at least SIZE plus the minimum, so a splitter not yet laid out still gives its
    // second area 50. For example, size 200 in a 600-wide splitter gives {200, 400}, and in a
    // 0-wide one gives {200, 50}.
    const int total = qMax(m_splBrow->orientation() == Qt::Horizontal ? m_splBrow->width() : m_splBrow->height(), size + kMinimumArea);
    m_splBrow->setSizes({size, qMax(kMinimumArea, total - size)});
}

void MainLayout::setTreeSize(int size)
{
    // Same rule for the tree splitter: size 150 in a 100-high splitter gives total 200 and sizes
    // {150, 50}.
    const int total = qMax(m_splTree->orientation() == Qt::Horizontal ? m_splTree->width() : m_splTree->height(), size + kMinimumArea);
    m_splTree->setSizes({size, qMax(kMinimumArea, total - size)});
}

} // namespace kestrum::ui
