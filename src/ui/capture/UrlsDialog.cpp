/*
 * Builds a stay-on-top dialog with one checkable row per address, titled from the matching entry
 * of the titles list. Four marking buttons rewrite every row's check box through setChecks, and OK
 * and Cancel both end in done. done writes the inverted "don't show" box back to the global
 * urlsSelectWindow setting before the dialog closes. After exec, the caller reads checkedRows and
 * asShown; the count label shows the allLinks number it was given, not the number of rows.
 */
#include "UrlsDialog.h"

#include "common/LanguageWalker.h"
#include "core/Global.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

// Auto-default is turned off so that Enter does not go to whichever button has the focus; OK is
// made the only default button further down.
QPushButton *button(const QString &name, const QString &text)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

UrlsDialog::UrlsDialog(const QStringList &titles, const QStringList &addresses, int allLinks, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , m_list(new QTreeWidget)
    , m_noShow(new QCheckBox(QStringLiteral("以后不在显示此选择框")))
    , m_asShown(new QCheckBox(QStringLiteral("按显示内容保存")))
{
    setObjectName(QStringLiteral("frmUrls"));
    setWindowTitle(QStringLiteral("选择 URL"));
    setSizeGripEnabled(true);

    auto *note = new QLabel(QStringLiteral("注意：只有标记的 URL 才会被下载。"));
    note->setObjectName(QStringLiteral("lblNote"));

    m_list->setObjectName(QStringLiteral("lstUrls"));
    m_list->setAccessibleName(QStringLiteral("URL"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setHeaderLabels({QStringLiteral("Title"), QStringLiteral("URL")});
    m_list->header()->resizeSection(0, 250);
    m_list->header()->setStretchLastSection(true);
    QList<QTreeWidgetItem *> items;
    items.reserve(addresses.size());
    // Rows follow the addresses list; titles.value(i) gives an empty title cell when titles is
    // shorter than addresses.
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        auto *item = new QTreeWidgetItem({titles.value(i), addresses.at(i)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Every row starts checked, so pressing OK without touching the list captures every
        // address.
        item->setCheckState(0, Qt::Checked);
        // The URL column stretches and may cut a long address; the tool tip shows it whole.
        item->setToolTip(1, addresses.at(i));
        items << item;
    }
    m_list->addTopLevelItems(items);

    // This may be larger than the number of rows, because allLinks also counts links that are not
    // web links.
    auto *count = new QLabel(QString::number(allLinks));
    count->setObjectName(QStringLiteral("txtCount"));
    LanguageWalker::markAsData(count);
    auto *countText = new QLabel(QStringLiteral("URL(s)"));
    countText->setObjectName(QStringLiteral("lblCount"));

    m_noShow->setObjectName(QStringLiteral("chkNoShow"));
    // The box is left unchecked when no TGlobal exists; otherwise it shows the inverse of
    // urlsSelectWindow, which done writes back.
    m_noShow->setChecked(TGlobal::exists() && !TGlobal::instance().urlsSelectWindow);
    m_asShown->setObjectName(QStringLiteral("chkRendered"));
    m_asShown->setAccessibleName(QStringLiteral("按显示内容保存"));

    QPushButton *markSelected = button(QStringLiteral("btnMarkSelected"), QStringLiteral("标记高亮"));
    QPushButton *invert = button(QStringLiteral("btnInvert"), QStringLiteral("反选"));
    QPushButton *all = button(QStringLiteral("btnCheckAll"), QStringLiteral("全部选择"));
    QPushButton *none = button(QStringLiteral("btnCheckNone"), QStringLiteral("全部取消"));
    QPushButton *ok = button(QStringLiteral("btnOK"), QStringLiteral("确定"));
    QPushButton *cancel = button(QStringLiteral("btnCancel"), QStringLiteral("取消"));
    ok->setDefault(true);
    connect(markSelected, &QPushButton::clicked, this, [this] { setChecks(Check::Selected); });
    connect(invert, &QPushButton::clicked, this, [this] { setChecks(Check::Invert); });
    connect(all, &QPushButton::clicked, this, [this] { setChecks(Check::All); });
    connect(none, &QPushButton::clicked, this, [this] { setChecks(Check::None); });
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *counts = new QHBoxLayout;
    counts->addWidget(count);
    counts->addWidget(countText);
    counts->addStretch(1);
    counts->addWidget(m_asShown);
    counts->addWidget(m_noShow);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {markSelected, invert, all, none})
        buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addWidget(m_list, 1);
    layout->addLayout(counts);
    layout->addLayout(buttons);
    resize(640, 420);
    // primaryScreen can be null, for example with no display, so centring is skipped then.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    LanguageWalker::apply(this);
}

// Row i is address i as passed to the constructor: rows are added in that order and the list is
// never sorted or changed.
QList<int> UrlsDialog::checkedRows() const
{
    QList<int> rows;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        if (m_list->topLevelItem(i)->checkState(0) == Qt::Checked)
            rows << i;
    }
    return rows;
}

// Every row is rewritten. Selected checks exactly the highlighted rows and unchecks all others.
// Invert flips each row: checked, unchecked, checked becomes unchecked, checked, unchecked.
void UrlsDialog::setChecks(Check how)
{
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_list->topLevelItem(i);
        bool on = true;
        switch (how) {
        case Check::Selected: on = item->isSelected(); break;
        case Check::Invert: on = item->checkState(0) != Qt::Checked; break;
        case Check::All: on = true; break;
        case Check::None: on = false; break;
        }
        item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
    }
}

// Both accept and reject end here, so the "don't show again" choice is saved even when the dialog
// is cancelled.
void UrlsDialog::done(int result)
{
    if (TGlobal::exists())
        TGlobal::instance().urlsSelectWindow = !m_noShow->isChecked();
    QDialog::done(result);
}

bool UrlsDialog::asShown() const
{
    return m_asShown->isChecked();
}

} // namespace kestrum::ui
