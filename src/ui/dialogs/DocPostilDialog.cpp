/*
 * Builds the note dialog from a document's name and its current note. The caller runs it and reads
 * note() back once it is accepted. The name heading is marked as data and shown as plain text, so
 * any markup in it is shown as typed.
 */
#include "DocPostilDialog.h"

#include "common/Forms.h"
#include "common/LanguageWalker.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace kestrum::ui {

TfrmDocPostil::TfrmDocPostil(const QString &docName, const QString &note, QWidget *parent)
    : QDialog(parent)
    , m_note(textBox(QStringLiteral("memPostil"), note))
{
    setObjectName(QStringLiteral("frmDocPostil"));
    setWindowTitle(QStringLiteral("文档备注"));
    setSizeGripEnabled(true);
    auto *heading = new QLabel(docName);
    heading->setObjectName(QStringLiteral("lblDocName"));
    LanguageWalker::markAsData(heading);
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);
    m_note->setAccessibleName(docName);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    // Stretch factor 1 gives the note box all the height the resizable dialog gains.
    layout->addWidget(m_note, 1);
    layout->addWidget(okCancel(this, QStringLiteral("确认")));
    resize(420, 300);
    LanguageWalker::apply(this);
}

QString TfrmDocPostil::note() const
{
    return m_note->toPlainText();
}

} // namespace kestrum::ui
