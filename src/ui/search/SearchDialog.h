#pragma once
// The search dialog (frmSearch): the standard page, a copy of the main window's three search
// fields, and the advanced page with every criterion a stored search can hold. Its option
// panels show their details only when chosen. The dialog never runs a search: its start buttons
// ask the main window's commands, which read the fields through form(). Word fields show their
// design texts as placeholders, so an untouched field searches for nothing.

#include "search/SearchForm.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;

namespace kestrum {
class TFolderTree;
}

namespace kestrum::ui {

class SearchDialog : public QDialog
{
    Q_OBJECT
public:
    // TREE is the folder tree the folder range is chosen from.
    explicit SearchDialog(const TFolderTree &tree, QWidget *parent = nullptr);

    TSearchForm form() const;
    // Every control from FORM (the label marks are set, not inverted; the chosen folders too).
    void setForm(const TSearchForm &form);
    // The empty state: standard page, empty fields, options hidden; label marks and chosen
    // folders stay.
    void resetDialog();

    // The word twins: the standard and advanced include fields (or exclude fields) at once.
    void setIncludeWords(const QString &text);
    void setExcludeWords(const QString &text);
    void setStandardContent(bool on);

Q_SIGNALS:
    void standardRequested();
    void advancedRequested();
    // A word field was left: the main window's twin takes the text.
    void includeWordsEdited(const QString &text);
    void excludeWordsEdited(const QString &text);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildStandardPage();
    QWidget *buildAdvancedPage();
    void updatePanels();
    void chooseFolders();
    void invertLabelMarks();

    const TFolderTree &m_tree;
    QTabWidget *m_pages;
    // "一般搜索"
    QComboBox *m_stdWords;
    QLineEdit *m_stdExclude;
    QCheckBox *m_stdContent;
    QPushButton *m_stdStart;
    // "高级搜索"
    QComboBox *m_type;
    QComboBox *m_advWords;
    QLineEdit *m_advExclude;
    QComboBox *m_scope;
    QWidget *m_scopeBoxes;
    QCheckBox *m_scopeTitle, *m_scopeNote, *m_scopeAuthor, *m_scopeContent;
    QComboBox *m_location;
    QLineEdit *m_from;
    QCheckBox *m_more;
    QList<QWidget *> m_optionPanels;
    QCheckBox *m_within;
    QComboBox *m_createdTime, *m_modifiedTime;
    QWidget *m_createdRange, *m_modifiedRange;
    QDateEdit *m_createdFirst, *m_createdLast, *m_modifiedFirst, *m_modifiedLast;
    QComboBox *m_read;
    QComboBox *m_size;
    QWidget *m_sizeDetails;
    QComboBox *m_sizeDirection;
    QSpinBox *m_sizeKb;
    QComboBox *m_labelMode;
    QListWidget *m_labels;
    QPushButton *m_advStart;
    QString m_folders;   // the chosen folders, comma-separated identifiers
};

} // namespace kestrum::ui
