/*
 * Builds the document search dialog with a standard and an advanced page, and moves its state to
 * and from a TSearchForm. The include and exclude fields of the two pages mirror each other when
 * editing finishes and report the text through includeWordsEdited and excludeWordsEdited; the
 * start buttons only emit standardRequested or advancedRequested. Combo and check box changes call
 * updatePanels, which shows or hides the detail widgets. form() reads every control, setForm
 * writes a stored form with the controls' signals blocked and then refreshes visibility, and
 * resetDialog runs the current form through TSearchForm::resetDialog. The constructor builds both
 * pages before wiring the default buttons and resetting, since those steps use their widgets.
 */
#include "SearchDialog.h"

#include "common/Dialogs.h"
#include "common/LanguageWalker.h"
#include "core/DebugLog.h"
#include "core/Error.h"
#include "common/Forms.h"
#include "search/SearchHistory.h"
#include "tree/FolderChooser.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace kestrum::ui {

namespace {

// Each entry's position is the index stored in a form's createdTime or modifiedTime and compared
// with TSearchForm::TimeCustom, so the order carries meaning.
const QStringList kTimeItems = {QStringLiteral("不敏感"), QStringLiteral("自定义范围"), QStringLiteral("昨天"),
                                QStringLiteral("今天"),   QStringLiteral("上周"),       QStringLiteral("本周"),
                                QStringLiteral("上月"),   QStringLiteral("本月")};

// An editable word field: the design text is only a placeholder, never searched.
QComboBox *wordBox(const QString &name, const QString &placeholder)
{
    auto *box = new QComboBox;
    box->setObjectName(name);
    box->setEditable(true);
    // NoInsert keeps typed words out of the item list; the list's items come from the search
    // history loaded in the constructor.
    box->setInsertPolicy(QComboBox::NoInsert);
    // The edit carries the box's name too, so the language file's text becomes its placeholder.
    box->lineEdit()->setObjectName(name);
    box->lineEdit()->setPlaceholderText(placeholder);
    box->setAccessibleName(placeholder);
    LanguageWalker::markAsData(box);
    return box;
}

QDateEdit *datePicker(const QString &name, const QString &accessible)
{
    // Pickers start at today's date, and setForm replaces it only with valid stored dates.
    auto *picker = new QDateEdit(QDate::currentDate());
    picker->setObjectName(name);
    picker->setCalendarPopup(true);
    picker->setAccessibleName(accessible);
    return picker;
}

// One panel of the advanced page: a caption and its controls in a row, details below.
QWidget *panel(const QString &name, QBoxLayout **layout)
{
    auto *w = new QWidget;
    w->setObjectName(name);
    auto *v = new QVBoxLayout(w);
    v->setContentsMargins(0, 2, 0, 2);
    *layout = v;
    return w;
}

QHBoxLayout *row(QBoxLayout *parent, const QList<QWidget *> &widgets)
{
    auto *h = new QHBoxLayout;
    for (QWidget *w : widgets)
        h->addWidget(w);
    // The stretch sits after the widgets and keeps them to the left; a later insertWidget(0, ...)
    // still lands before it.
    h->addStretch(1);
    parent->addLayout(h);
    return h;
}

} // namespace

SearchDialog::SearchDialog(const TFolderTree &tree, QWidget *parent)
    : QDialog(parent)
    , m_tree(tree)
    , m_pages(new QTabWidget)
{
    setObjectName(QStringLiteral("frmSearch"));
    setWindowTitle(QStringLiteral("文档搜索"));
    setSizeGripEnabled(true);
    m_pages->setObjectName(QStringLiteral("pgcSearch"));
    m_pages->addTab(buildStandardPage(), QStringLiteral("一般搜索"));
    m_pages->addTab(buildAdvancedPage(), QStringLiteral("高级搜索"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);

    // Enter runs the search of the page in front.
    auto pickDefault = [this](int page) {
        // The tab index is compared with TSearchForm::StandardPage and AdvancedPage, so the tab
        // order above must match those values.
        m_stdStart->setDefault(page == TSearchForm::StandardPage);
        m_advStart->setDefault(page == TSearchForm::AdvancedPage);
    };
    connect(m_pages, &QTabWidget::currentChanged, this, pickDefault);
    // The connection is made after the tabs were added, so the first page's default button is set
    // here by hand.
    pickDefault(m_pages->currentIndex());

    try {
        // A history that cannot be read is only logged, and the dialog still opens with no past
        // words.
        m_advWords->addItems(SearchHistory::loadHistory());
    } catch (const Error &e) {
        DebugLog::writeLineNoThrow(e.message());
    }
    // No history entry starts out chosen.
    m_advWords->setCurrentIndex(-1);
    // resetDialog reads every control through form(), so it can run only after both pages are
    // built.
    resetDialog();
    resize(420, 520);
    LanguageWalker::apply(this);
}

QWidget *SearchDialog::buildStandardPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsStandard"));
    m_stdWords = wordBox(QStringLiteral("cbSStrStd"), QStringLiteral("包含的文字"));
    m_stdExclude = lineEdit(QStringLiteral("eExcludeStrStd"), QStringLiteral("不包含的文字"));
    m_stdContent = checkBox(QStringLiteral("ckbStd"), QStringLiteral("查询文档内容"));
    m_stdStart = new QPushButton(QStringLiteral("开始搜索"));
    m_stdStart->setObjectName(QStringLiteral("btnStdSearch"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(m_stdWords);
    layout->addWidget(m_stdExclude);
    layout->addWidget(m_stdContent);
    layout->addStretch(1);
    // An empty row gets the start button at its front, to the left of the row's stretch.
    row(layout, {})->insertWidget(0, m_stdStart);
    connect(m_stdStart, &QPushButton::clicked, this, &SearchDialog::standardRequested);
    // Copying the text into the other page's box does not make that box send editingFinished, so
    // the two handlers never call each other.
    connect(m_stdWords->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        m_advWords->setEditText(m_stdWords->currentText());
        Q_EMIT includeWordsEdited(m_stdWords->currentText());
    });
    connect(m_stdExclude, &QLineEdit::editingFinished, this, [this] {
        m_advExclude->setText(m_stdExclude->text());
        Q_EMIT excludeWordsEdited(m_stdExclude->text());
    });
    return page;
}

QWidget *SearchDialog::buildAdvancedPage()
{
    auto *content = new QWidget;
    auto *panels = new QVBoxLayout(content);
    QBoxLayout *l = nullptr;

    QWidget *typePanel = panel(QStringLiteral("panType"), &l);
    // The chosen index itself is stored as the form's type.
    m_type = comboBox(QStringLiteral("cbSrhType"), {QStringLiteral("所有类型"), QStringLiteral("TXT/HTML"), QStringLiteral("其他")});
    row(l, {buddyLabel(QStringLiteral("lblSrhType"), QStringLiteral("查找类型"), m_type), m_type});
    panels->addWidget(typePanel);

    QWidget *wordPanel = panel(QStringLiteral("panSStr"), &l);
    m_advWords = wordBox(QStringLiteral("cbSStrAdv"), QStringLiteral("要查找的字符"));
    m_advExclude = lineEdit(QStringLiteral("eExcludeStrAdv"), QStringLiteral("不包含的字符"));
    m_scope = comboBox(QStringLiteral("cbSrhScopeAdv"), {QStringLiteral("所有范围"), QStringLiteral("自定义")});
    l->addWidget(m_advWords);
    l->addWidget(m_advExclude);
    row(l, {buddyLabel(QStringLiteral("lblSrhScope"), QStringLiteral("范围"), m_scope), m_scope});
    m_scopeBoxes = new QWidget;
    m_scopeTitle = checkBox(QStringLiteral("ckbSrhTitle"), QStringLiteral("标题"));
    m_scopeNote = checkBox(QStringLiteral("ckbSrhPostil"), QStringLiteral("备注"));
    m_scopeAuthor = checkBox(QStringLiteral("ckbSrhAuthor"), QStringLiteral("作者"));
    m_scopeContent = checkBox(QStringLiteral("ckbSrhContent"), QStringLiteral("内容"));
    auto *scopeRow = new QHBoxLayout(m_scopeBoxes);
    scopeRow->setContentsMargins(0, 0, 0, 0);
    for (QCheckBox *box : {m_scopeTitle, m_scopeNote, m_scopeAuthor, m_scopeContent})
        scopeRow->addWidget(box);
    l->addWidget(m_scopeBoxes);
    panels->addWidget(wordPanel);

    QWidget *locationPanel = panel(QStringLiteral("panLocation"), &l);
    m_location = comboBox(QStringLiteral("cbLocation"), {QStringLiteral("所有文件夹"), QStringLiteral("自定义范围")});
    row(l, {buddyLabel(QStringLiteral("lblLocation"), QStringLiteral("位置"), m_location), m_location});
    panels->addWidget(locationPanel);

    QWidget *fromPanel = panel(QStringLiteral("panFrom"), &l);
    m_from = new QLineEdit;
    m_from->setObjectName(QStringLiteral("eSrhFrom"));
    // This box shows or hides every panel in m_optionPanels at once.
    m_more = checkBox(QStringLiteral("ckbSrhMore"), QStringLiteral("更多高级搜索选项......"));
    auto *fromRow = new QHBoxLayout;
    fromRow->addWidget(buddyLabel(QStringLiteral("lblSrhFrom"), QStringLiteral("来源"), m_from));
    fromRow->addWidget(m_from, 1);
    l->addLayout(fromRow);
    l->addWidget(m_more);
    panels->addWidget(fromPanel);

    QWidget *lastPanel = panel(QStringLiteral("panLast"), &l);
    m_within = checkBox(QStringLiteral("ckbSrhResult"), QStringLiteral("在查询结果中搜索"));
    l->addWidget(m_within);

    auto timePanel = [&](const QString &name, const QString &label, const QString &box, const QString &first,
                         const QString &last, QComboBox **combo, QWidget **range, QDateEdit **b, QDateEdit **e) {
        QBoxLayout *tl = nullptr;
        QWidget *p = panel(name, &tl);
        *combo = comboBox(box, kTimeItems);
        // The caption's name is the combo's name with its first two letters dropped:
        // "cbSrhCrtTime" gives "lblSrhCrtTime".
        row(tl, {buddyLabel(QStringLiteral("lbl") + box.mid(2), label, *combo), *combo});
        *range = new QWidget;
        *b = datePicker(first, QStringLiteral("起始"));
        *e = datePicker(last, QStringLiteral("截止"));
        auto *h = new QHBoxLayout(*range);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(*b);
        h->addWidget(*e);
        h->addStretch(1);
        tl->addWidget(*range);
        return p;
    };
    QWidget *createdPanel = timePanel(QStringLiteral("panCrtTime"), QStringLiteral("创建时间"), QStringLiteral("cbSrhCrtTime"),
                                      QStringLiteral("dtpSrhCrtB"), QStringLiteral("dtpSrhCrtE"), &m_createdTime,
                                      &m_createdRange, &m_createdFirst, &m_createdLast);
    QWidget *modifiedPanel = timePanel(QStringLiteral("panModTime"), QStringLiteral("修改时间"), QStringLiteral("cbSrhModTime"),
                                       QStringLiteral("dtpSrhModB"), QStringLiteral("dtpSrhModE"), &m_modifiedTime,
                                       &m_modifiedRange, &m_modifiedFirst, &m_modifiedLast);

    QWidget *readPanel = panel(QStringLiteral("panRead"), &l);
    m_read = comboBox(QStringLiteral("cbSrhRead"),
                      {QStringLiteral("不敏感"), QStringLiteral("不包括已经阅读"), QStringLiteral("不包括没有阅读")});
    row(l, {buddyLabel(QStringLiteral("lblSrhRead"), QStringLiteral("是否已读"), m_read), m_read});

    QWidget *sizePanel = panel(QStringLiteral("panSize"), &l);
    m_size = comboBox(QStringLiteral("cbSrhSize"), {QStringLiteral("不敏感"), QStringLiteral("自定义")});
    row(l, {buddyLabel(QStringLiteral("lblSrhSize"), QStringLiteral("尺寸"), m_size), m_size});
    m_sizeDetails = new QWidget;
    m_sizeDirection = comboBox(QStringLiteral("cbSrhSizeL"), {QStringLiteral("至少"), QStringLiteral("至多")});
    m_sizeKb = new QSpinBox;
    m_sizeKb->setObjectName(QStringLiteral("eSrhSize"));
    // Sizes are in KB, from 0 up to 2000000000, which still fits an int.
    m_sizeKb->setRange(0, 2000000000);
    m_sizeKb->setAccessibleName(QStringLiteral("KB"));
    auto *kb = new QLabel(QStringLiteral("KB"));
    kb->setObjectName(QStringLiteral("lblSrhKB"));
    auto *sizeRow = new QHBoxLayout(m_sizeDetails);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->addWidget(m_sizeDirection);
    sizeRow->addWidget(m_sizeKb);
    sizeRow->addWidget(kb);
    sizeRow->addStretch(1);
    l->addWidget(m_sizeDetails);

    QWidget *labelPanel = panel(QStringLiteral("panLabel"), &l);
    m_labelMode = comboBox(QStringLiteral("cbSrhLabel"), {QStringLiteral("不敏感"), QStringLiteral("包括"), QStringLiteral("不包括")});
    row(l, {buddyLabel(QStringLiteral("lblSrhLabel"), QStringLiteral("标签"), m_labelMode), m_labelMode});
    m_labels = new QListWidget;
    m_labels->setObjectName(QStringLiteral("clbSrhLabel"));
    m_labels->setAccessibleName(QStringLiteral("标签"));
    m_labels->setFlow(QListView::TopToBottom);
    m_labels->setWrapping(true);
    m_labels->setResizeMode(QListView::Adjust);
    m_labels->setMaximumHeight(120);
    QStringList labelItems{QStringLiteral("无标签")};
    // There are eleven entries: the no-label entry, then ten numbered labels. form and setForm
    // copy only as many marks as both the list and f.labels hold.
    for (int i = 1; i <= 10; ++i)
        labelItems.append(QStringLiteral("标签%1").arg(i));
    for (const QString &text : labelItems) {
        auto *item = new QListWidgetItem(text, m_labels);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    l->addWidget(m_labels);

    // These panels follow the m_more box, while the type, word, location and from panels stay
    // visible.
    m_optionPanels = {lastPanel, createdPanel, modifiedPanel, readPanel, sizePanel, labelPanel};
    for (QWidget *p : m_optionPanels)
        panels->addWidget(p);
    panels->addStretch(1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("sbAdvanced"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(content);

    m_advStart = new QPushButton(QStringLiteral("开始搜索"));
    m_advStart->setObjectName(QStringLiteral("btnAdvSearch"));
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsAdvanced"));
    auto *pageLayout = new QVBoxLayout(page);
    pageLayout->addWidget(scroll, 1);
    row(pageLayout, {})->insertWidget(0, m_advStart);
    connect(m_advStart, &QPushButton::clicked, this, &SearchDialog::advancedRequested);

    for (QComboBox *box : {m_scope, m_createdTime, m_modifiedTime, m_size})
        connect(box, &QComboBox::currentIndexChanged, this, &SearchDialog::updatePanels);
    connect(m_more, &QCheckBox::toggled, this, &SearchDialog::updatePanels);
    connect(m_labelMode, &QComboBox::currentIndexChanged, this, [this] {
        // Every mode change inverts the marks, including a change to or from LabelAny.
        invertLabelMarks();
        updatePanels();
    });
    connect(m_location, &QComboBox::activated, this, [this](int index) {
        // activated comes only from the user, so setting the location in code never opens the
        // chooser. Picking the chosen-folders entry again opens the chooser again.
        if (index == TSearchForm::ChosenFolders)
            chooseFolders();
    });
    connect(m_advWords->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        m_stdWords->setEditText(m_advWords->currentText());
        Q_EMIT includeWordsEdited(m_advWords->currentText());
    });
    connect(m_advExclude, &QLineEdit::editingFinished, this, [this] {
        m_stdExclude->setText(m_advExclude->text());
        Q_EMIT excludeWordsEdited(m_advExclude->text());
    });
    return page;
}

void SearchDialog::showEvent(QShowEvent *event)
{
    // The language texts are applied again on each show, after the constructor's first pass.
    LanguageWalker::apply(this);
    QDialog::showEvent(event);
}

void SearchDialog::updatePanels()
{
    m_scopeBoxes->setVisible(m_scope->currentIndex() == TSearchForm::CustomFields);
    const bool more = m_more->isChecked();
    // While the box is unchecked, all six option panels are hidden, whatever their own details
    // say.
    for (QWidget *p : m_optionPanels)
        p->setVisible(more);
    m_createdRange->setVisible(m_createdTime->currentIndex() == TSearchForm::TimeCustom);
    m_modifiedRange->setVisible(m_modifiedTime->currentIndex() == TSearchForm::TimeCustom);
    m_sizeDetails->setVisible(m_size->currentIndex() == TSearchForm::SizeCustom);
    m_labels->setVisible(m_labelMode->currentIndex() != TSearchForm::LabelAny);
}

void SearchDialog::invertLabelMarks()
{
    // The stored list is always the checked entries: inverting on each change turns an include
    // choice into the matching exclude choice and back.
    for (int i = 0; i < m_labels->count(); ++i) {
        QListWidgetItem *item = m_labels->item(i);
        // For example, with 2 of the 11 entries checked, a mode change leaves the other 9 checked.
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

void SearchDialog::chooseFolders()
{
    // m_folders holds the choice as a comma-joined list. SkipEmptyParts turns an empty string into
    // an empty list rather than a list with one empty name.
    QStringList checked = m_folders.split(QLatin1Char(','), Qt::SkipEmptyParts);
    // An empty range would find nothing at all: choosing no folder means every folder.
    if (FolderChooser::chooseFolders(this, m_tree, &checked) && !checked.isEmpty()) {
        m_folders = checked.join(QLatin1Char(','));
        return;
    }
    // A cancelled or empty choice falls back to all folders, and m_folders keeps its earlier text.
    m_location->setCurrentIndex(TSearchForm::AllFolders);
}

TSearchForm SearchDialog::form() const
{
    TSearchForm f;
    // The page is stored as the raw tab index, 0 or 1.
    f.page = m_pages->currentIndex();
    f.stdWords = m_stdWords->currentText();
    f.stdExcludeWords = m_stdExclude->text();
    f.stdContent = m_stdContent->isChecked();
    f.type = m_type->currentIndex();
    f.advWords = m_advWords->currentText();
    f.advExcludeWords = m_advExclude->text();
    f.scope = m_scope->currentIndex();
    f.scopeTitle = m_scopeTitle->isChecked();
    f.scopeNote = m_scopeNote->isChecked();
    f.scopeAuthor = m_scopeAuthor->isChecked();
    f.scopeContent = m_scopeContent->isChecked();
    f.location = m_location->currentIndex();
    f.folders = m_folders;
    f.from = m_from->text();
    f.moreOptions = m_more->isChecked();
    f.withinResults = m_within->isChecked();
    f.createdTime = m_createdTime->currentIndex();
    f.createdFirst = m_createdFirst->date();
    f.createdLast = m_createdLast->date();
    f.modifiedTime = m_modifiedTime->currentIndex();
    f.modifiedFirst = m_modifiedFirst->date();
    f.modifiedLast = m_modifiedLast->date();
    f.read = m_read->currentIndex();
    f.sizeMode = m_size->currentIndex();
    f.sizeDirection = m_sizeDirection->currentIndex();
    f.sizeKb = m_sizeKb->value();
    f.labelMode = m_labelMode->currentIndex();
    for (int i = 0; i < int(f.labels.size()) && i < m_labels->count(); ++i)
        f.labels[size_t(i)] = m_labels->item(i)->checkState() == Qt::Checked;
    return f;
}

void SearchDialog::setForm(const TSearchForm &f)
{
    // Set as stored: no control reacts as if the user had changed it.
    const QList<QObject *> controls = {m_stdWords, m_stdExclude, m_stdContent, m_type, m_advWords, m_advExclude,
                                       m_scope, m_scopeTitle, m_scopeNote, m_scopeAuthor, m_scopeContent, m_location,
                                       m_from, m_more, m_within, m_createdTime, m_modifiedTime, m_read, m_size,
                                       m_sizeDirection, m_sizeKb, m_labelMode, m_labels};
    // Each blocker silences one control until it is destroyed. m_pages is not among them, so the
    // tab change still resets the default button.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject *c : controls)
        blockers.push_back(std::make_unique<QSignalBlocker>(c));
    // A search of a kind without a page of its own opens on the standard page.
    m_pages->setCurrentIndex(f.page == TSearchForm::AdvancedPage ? 1 : 0);
    m_stdWords->setEditText(f.stdWords);
    m_stdExclude->setText(f.stdExcludeWords);
    m_stdContent->setChecked(f.stdContent);
    m_type->setCurrentIndex(f.type);
    m_advWords->setEditText(f.advWords);
    m_advExclude->setText(f.advExcludeWords);
    m_scope->setCurrentIndex(f.scope);
    m_scopeTitle->setChecked(f.scopeTitle);
    m_scopeNote->setChecked(f.scopeNote);
    m_scopeAuthor->setChecked(f.scopeAuthor);
    m_scopeContent->setChecked(f.scopeContent);
    m_location->setCurrentIndex(f.location);
    // The folder text is taken as stored, and the chooser is not opened for it.
    m_folders = f.folders;
    m_from->setText(f.from);
    m_more->setChecked(f.moreOptions);
    m_within->setChecked(f.withinResults);
    m_createdTime->setCurrentIndex(f.createdTime);
    // Invalid stored dates are skipped, and the picker keeps its current date.
    if (f.createdFirst.isValid())
        m_createdFirst->setDate(f.createdFirst);
    if (f.createdLast.isValid())
        m_createdLast->setDate(f.createdLast);
    m_modifiedTime->setCurrentIndex(f.modifiedTime);
    if (f.modifiedFirst.isValid())
        m_modifiedFirst->setDate(f.modifiedFirst);
    if (f.modifiedLast.isValid())
        m_modifiedLast->setDate(f.modifiedLast);
    m_read->setCurrentIndex(f.read);
    m_size->setCurrentIndex(f.sizeMode);
    m_sizeDirection->setCurrentIndex(f.sizeDirection);
    m_sizeKb->setValue(f.sizeKb);
    // Because m_labelMode is blocked, invertLabelMarks does not run, so the stored marks below are
    // set exactly as they are.
    m_labelMode->setCurrentIndex(f.labelMode);
    for (int i = 0; i < int(f.labels.size()) && i < m_labels->count(); ++i)
        m_labels->item(i)->setCheckState(f.labels[size_t(i)] ? Qt::Checked : Qt::Unchecked);
    // The blockers go first so that signals work again; then updatePanels applies the visibility
    // that the blocked combos could not trigger.
    blockers.clear();
    updatePanels();
}

void SearchDialog::resetDialog()
{
    // The current state is read, TSearchForm::resetDialog changes it, and setForm writes it back
    // with signals blocked.
    TSearchForm f = form();
    f.resetDialog();
    setForm(f);
}

void SearchDialog::setIncludeWords(const QString &text)
{
    // The text is set in code, so neither box sends editingFinished and no edited signal is
    // emitted.
    m_stdWords->setEditText(text);
    m_advWords->setEditText(text);
}

void SearchDialog::setExcludeWords(const QString &text)
{
    // As with the include words, setting the text here emits no edited signal.
    m_stdExclude->setText(text);
    m_advExclude->setText(text);
}

void SearchDialog::setStandardContent(bool on)
{
    // Only the standard page has this box, so nothing is mirrored.
    m_stdContent->setChecked(on);
}

} // namespace kestrum::ui
