#pragma once
// The document property dialog (frmDocProperty): what is known about one document on three
// pages. Only the name, keywords, author and note can be changed; the caller reads them back and
// writes what differs. Every text here comes from a cabinet and is shown as plain text.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace kestrum::ui {

struct TDocPropertyTexts
{
    QString name, size, type, location, created, modified, source, keywords, author, note;
    int format = 1;
};

class TfrmDocProperty : public QDialog
{
    Q_OBJECT
public:
    explicit TfrmDocProperty(const TDocPropertyTexts &texts, QWidget *parent = nullptr);

    QString name() const;
    QString keywords() const;
    QString author() const;
    QString note() const;

private:
    QLineEdit *m_name;
    QPlainTextEdit *m_keywords;
    QLineEdit *m_author;
    QPlainTextEdit *m_note;
};

} // namespace kestrum::ui
