#pragma once
// The URL selection dialog (frmUrls): the web links of a dropped selection, each with a check
// box, for the user to pick which to capture. Its "don't show again" box is the inverse of the
// UrlsSelectWindow setting, written when the dialog closes.

#include <QDialog>
#include <QList>
#include <QStringList>

class QCheckBox;
class QTreeWidget;

namespace kestrum::ui {

class UrlsDialog : public QDialog
{
    Q_OBJECT
public:
    // ALLLINKS is the count of every link found, web or not.
    UrlsDialog(const QStringList &titles, const QStringList &addresses, int allLinks, QWidget *parent = nullptr);

    // Indexes of the checked rows, in list order.
    QList<int> checkedRows() const;
    // The links are captured as shown (unchecked at first: a list is captured as sent).
    bool asShown() const;

    void done(int result) override;

private:
    enum class Check { Selected, Invert, All, None };
    void setChecks(Check how);

    QTreeWidget *m_list;
    QCheckBox *m_noShow;
    QCheckBox *m_asShown;
};

} // namespace kestrum::ui
