/*
 * Builds the document property dialog from a TDocPropertyTexts as three tab pages. The general
 * page shows read-only values; a second page holds keywords and author, and a third holds the
 * note. Only four fields can be edited, and the accessors return their current text; the dialog
 * writes nothing back itself. Each value label is marked as data and shown as plain text, so
 * cabinet text appears exactly as stored.
 */
#include "DocPropertyDialog.h"

#include "common/Forms.h"
#include "common/Icons.h"
#include "common/LanguageWalker.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

// Returns an empty tab page that carries an object name; the caller gives it its layout.
QWidget *tabPage(const QString &name)
{
    auto *page = new QWidget;
    page->setObjectName(name);
    return page;
}

// A read-only value beside its caption; several lines when the text is long.
QLabel *value(const QString &name, const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(name);
    LanguageWalker::markAsData(label);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setWordWrap(true);
    return label;
}

// Maps the format number to a themed icon name. Formats 0, 1 and 6 have icons of their own, and
// any other value falls back to the package icon. For example, the default format 1 in
// TDocPropertyTexts gives text-html.
QString kindIcon(int format)
{
    switch (format) {
    case 0: return QStringLiteral("text-x-generic");
    case 1: return QStringLiteral("text-html");
    case 6: return QStringLiteral("image-x-generic");
    default: return QStringLiteral("package-x-generic");
    }
}

} // namespace

TfrmDocProperty::TfrmDocProperty(const TDocPropertyTexts &t, QWidget *parent)
    : QDialog(parent)
    , m_name(new QLineEdit(t.name))
    , m_keywords(textBox(QStringLiteral("memKeyword"), t.keywords))
    , m_author(new QLineEdit(t.author))
    , m_note(textBox(QStringLiteral("memPostil"), t.note))
{
    setObjectName(QStringLiteral("frmDocProperty"));
    setWindowTitle(QStringLiteral("文档属性"));
    m_name->setObjectName(QStringLiteral("edtName"));
    m_author->setObjectName(QStringLiteral("edtAuthor"));

    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("pgcProperty"));

    QWidget *general = tabPage(QStringLiteral("tsGeneral"));
    auto *form = new QFormLayout(general);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("imgDoc"));
    // The icon is drawn at 32 by 32 pixels and sits in the caption column of the first row, beside
    // the editable name.
    icon->setPixmap(Icons::named(kindIcon(t.format)).pixmap(32, 32));
    m_name->setAccessibleName(QStringLiteral("名称"));
    form->addRow(icon, m_name);
    addRow(form, QStringLiteral("lblSize"), QStringLiteral("大小:"), value(QStringLiteral("lblSizeValue"), t.size));
    addRow(form, QStringLiteral("lblType"), QStringLiteral("类型:"), value(QStringLiteral("lblTypeValue"), t.type));
    addRow(form, QStringLiteral("lblLocation"), QStringLiteral("位置:"), value(QStringLiteral("lblLocationValue"), t.location));
    addRow(form, QStringLiteral("lblCreated"), QStringLiteral("创建时间:"), value(QStringLiteral("lblCreatedValue"), t.created));
    addRow(
        form, QStringLiteral("lblModified"), QStringLiteral("修改时间:"), value(QStringLiteral("lblModifiedValue"), t.modified));
    QLabel *source = value(QStringLiteral("lblFromValue"), t.source);
    // The source can be a long text. Capping its width makes the word-wrapped label break into
    // lines instead of widening the fixed-size dialog.
    source->setMaximumWidth(360);
    addRow(form, QStringLiteral("lblFrom"), QStringLiteral("来自:"), source);
    tabs->addTab(general, QStringLiteral("一般"));

    QWidget *keywords = tabPage(QStringLiteral("tsKeyword"));
    auto *keywordLayout = new QVBoxLayout(keywords);
    keywordLayout->addWidget(buddyLabel(QStringLiteral("lblKeyword"), QStringLiteral("关键词"), m_keywords));
    keywordLayout->addWidget(m_keywords);
    keywordLayout->addWidget(buddyLabel(QStringLiteral("lblAuthor"), QStringLiteral("作者"), m_author));
    keywordLayout->addWidget(m_author);
    tabs->addTab(keywords, QStringLiteral("关键词"));

    QWidget *note = tabPage(QStringLiteral("tsPostil"));
    auto *noteLayout = new QVBoxLayout(note);
    m_note->setAccessibleName(QStringLiteral("备注"));
    noteLayout->addWidget(m_note);
    tabs->addTab(note, QStringLiteral("备注"));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addWidget(okCancel(this, QStringLiteral("确定")));
    // SetFixedSize holds the dialog at its layout's size hint, so the user cannot resize it and it
    // follows its contents.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    LanguageWalker::apply(this);
}

// The accessors return the fields' text untrimmed; the caller compares it with the original texts.
QString TfrmDocProperty::name() const
{
    return m_name->text();
}
QString TfrmDocProperty::keywords() const
{
    return m_keywords->toPlainText();
}
QString TfrmDocProperty::author() const
{
    return m_author->text();
}
QString TfrmDocProperty::note() const
{
    return m_note->toPlainText();
}

} // namespace kestrum::ui
