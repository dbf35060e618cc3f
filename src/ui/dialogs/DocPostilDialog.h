#pragma once
// The document note dialog (frmDocPostil): the document's name as a heading and its note to
// edit. Esc cancels. The name comes from a cabinet and is shown as plain text.

#include <QDialog>

class QPlainTextEdit;

namespace kestrum::ui {

class TfrmDocPostil : public QDialog
{
    Q_OBJECT
public:
    TfrmDocPostil(const QString &docName, const QString &note, QWidget *parent = nullptr);
    QString note() const;

private:
    QPlainTextEdit *m_note;
};

} // namespace kestrum::ui
