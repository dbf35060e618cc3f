/*
 * Builds the search page: two word fields, a content check box, a link to the dialog, the start,
 * stop and save buttons, and a result list over a TDocListModel that the page creates. The page
 * runs no search itself; each button and each finished edit leaves as a signal for its owner.
 * Keystrokes in the words box restart a single-shot timer whose timeout emits typingPaused, while
 * Enter stops that timer and emits startRequested at once. A change of the current result row
 * restarts a second timer, and only its timeout asks the context to show the document. The list's
 * column layout is read from the settings file in the constructor and written back in the
 * destructor, both only when TGlobal exists.
 */
#include "SearchPage.h"

#include "common/LanguageWalker.h"
#include "common/PanelContext.h"
#include "core/DebugLog.h"
#include "core/Global.h"
#include "core/IniFile.h"
#include "list/DocListView.h"
#include "store/DocListModel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

// The one settings section that the list view is built with, restores from and saves to.
const QString kSection = QStringLiteral("lstSearch");

// The button has no parent here; it gets one when the layout it is added to is installed on the
// page.
QPushButton *button(const QString &name, const QString &text)
{
    auto *b = new QPushButton(text);
    b->setObjectName(name);
    return b;
}

// A link in the palette's own link colour, so dark themes keep it readable.
QPushButton *linkButton(const QString &name, const QString &text)
{
    QPushButton *b = button(name, text);
    // Flat, underlined and with a hand cursor, the button reads as a hyperlink rather than as a
    // push button.
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    QFont font = b->font();
    font.setUnderline(true);
    b->setFont(font);
    QPalette palette = b->palette();
    palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
    b->setPalette(palette);
    return b;
}

} // namespace

// m_list is built over *m_results, so m_results must be declared, and therefore initialised,
// before it.
SearchPage::SearchPage(PanelContext &context, QWidget *parent)
    : QWidget(parent)
    , m_context(context)
    , m_results(new TDocListModel(this))
    , m_list(new DocListView(*m_results, kSection))
    , m_words(new QComboBox)
    , m_exclude(new QLineEdit)
    , m_content(new QCheckBox(QStringLiteral("查询文档内容")))
    , m_start(button(QStringLiteral("btnSearch"), QStringLiteral("开始搜索")))
    , m_stop(button(QStringLiteral("btnSearchStop"), QStringLiteral("停止")))
    , m_save(button(QStringLiteral("btnSearchSave"), QStringLiteral("保存结果")))
    , m_settle(new QTimer(this))
    , m_typing(new QTimer(this))
{
    setObjectName(QStringLiteral("tsSearch"));
    // The design texts are placeholders: a field the user never typed in searches for nothing.
    m_words->setObjectName(QStringLiteral("cbSStrStd"));
    m_words->setEditable(true);
    m_words->setInsertPolicy(QComboBox::NoInsert);
    m_words->lineEdit()->setObjectName(m_words->objectName());   // takes the language file's placeholder
    m_words->lineEdit()->setPlaceholderText(QStringLiteral("包含的文字"));
    m_words->setAccessibleName(QStringLiteral("包含的文字"));
    LanguageWalker::markAsData(m_words);
    m_exclude->setObjectName(QStringLiteral("eExcludeStrStd"));
    m_exclude->setPlaceholderText(QStringLiteral("不包含的文字"));
    m_exclude->setAccessibleName(QStringLiteral("不包含的文字"));
    LanguageWalker::markAsData(m_exclude);
    m_content->setObjectName(QStringLiteral("ckbStd"));
    QPushButton *link = linkButton(QStringLiteral("Label1"), QStringLiteral("高级检索..."));
    // The page starts idle, so stop is hidden; setRunning swaps start and stop in the same spot of
    // the button row.
    m_stop->hide();

    // Stacked, one control a row, so the page reads in the narrow list area of every layout
    // (side by side, the check box and the link overlapped there).
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_start);
    buttons->addWidget(m_stop);
    buttons->addWidget(m_save);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 0);
    layout->addWidget(m_words);
    layout->addWidget(m_exclude);
    layout->addWidget(m_content);
    layout->addWidget(link, 0, Qt::AlignLeft);
    layout->addLayout(buttons);
    layout->addWidget(m_list, 1);

    // Enter searches at once; the pause after typing would only search again.
    auto startNow = [this] {
        m_typing->stop();
        Q_EMIT startRequested();
    };
    connect(m_words->lineEdit(), &QLineEdit::returnPressed, this, startNow);
    connect(m_exclude, &QLineEdit::returnPressed, this, startNow);
    m_typing->setSingleShot(true);
    m_typing->setInterval(kTypingPauseMs);
    connect(m_typing, &QTimer::timeout, this, &SearchPage::typingPaused);
    // Every edit restarts the single-shot timer, so typingPaused fires once, 300 ms after the last
    // keystroke. textEdited is not emitted for text set from code, so setIncludeWords from the
    // twin field never starts a search.
    connect(m_words->lineEdit(), &QLineEdit::textEdited, m_typing, qOverload<>(&QTimer::start));
    connect(m_start, &QPushButton::clicked, this, &SearchPage::startRequested);
    connect(m_stop, &QPushButton::clicked, this, &SearchPage::stopRequested);
    connect(m_save, &QPushButton::clicked, this, &SearchPage::saveRequested);
    connect(link, &QPushButton::clicked, this, &SearchPage::dialogRequested);
    // Text is passed on only when editing finishes (focus leaves or Enter), not on each keystroke.
    connect(m_words->lineEdit(), &QLineEdit::editingFinished, this,
            [this] { Q_EMIT includeWordsEdited(m_words->currentText()); });
    connect(m_exclude, &QLineEdit::editingFinished, this, [this] { Q_EMIT excludeWordsEdited(m_exclude->text()); });

    m_settle->setSingleShot(true);
    m_settle->setInterval(300);
    connect(m_settle, &QTimer::timeout, this, &SearchPage::selectionSettled);
    // Moving quickly through the results keeps restarting the timer, so only the row where the
    // user stops is shown, 300 ms later.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, m_settle, qOverload<>(&QTimer::start));
    // Without TGlobal there is no settings file, and no column layout is restored.
    if (TGlobal::exists())
        m_list->restoreState(IniFile::load(TGlobal::instance().settingsFile()), kSection);
}

QString SearchPage::includeWords() const
{
    // For the editable box this is the typed text; a placeholder is not part of it, so an
    // untouched field yields an empty string.
    return m_words->currentText();
}

QString SearchPage::excludeWords() const
{
    return m_exclude->text();
}

bool SearchPage::contentToo() const
{
    return m_content->isChecked();
}

void SearchPage::setIncludeWords(const QString &text)
{
    m_words->setEditText(text);
}

void SearchPage::setExcludeWords(const QString &text)
{
    m_exclude->setText(text);
}

void SearchPage::setContentToo(bool on)
{
    m_content->setChecked(on);
}

void SearchPage::setRunning(bool running, bool takeFocus)
{
    // Save stays disabled for the whole run, so a list still being filled cannot be saved.
    m_start->setVisible(!running);
    m_start->setEnabled(!running);
    m_stop->setVisible(running);
    m_stop->setEnabled(running);
    m_save->setEnabled(!running);
    // With takeFocus false, as for a run started by typing, the keyboard stays in the words box
    // and typing goes on.
    if (running && takeFocus)
        m_stop->setFocus(Qt::OtherFocusReason);   // Space or Enter stops
}

SearchPage::~SearchPage()
{
    if (!TGlobal::exists())
        return;
    const QString path = TGlobal::instance().settingsFile();
    IniFile ini = IniFile::load(path);
    m_list->saveState(ini, kSection);
    // A failed write is only logged, so destruction goes on.
    if (!ini.save(path))
        DebugLog::writeLineNoThrow(QStringLiteral("The search list's columns could not be written to %1").arg(path));
}

void SearchPage::selectionSettled()
{
    const int docId = m_list->focusedDocId();
    const ShownDocument *pane = m_context.shownDocument();
    // A result is requested only for a positive id that differs from the one the pane already
    // shows, 0 when there is no pane. If the pane shows 12, settling on row 12 does nothing, while
    // settling on 15 requests 15 and emits resultShown.
    if (docId > 0 && docId != (pane ? pane->shownDocId() : 0)) {
        m_context.requestDocumentShown(docId);
        Q_EMIT resultShown();
    }
}

} // namespace kestrum::ui
