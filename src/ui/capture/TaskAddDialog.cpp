/*
 * Modal add-task dialog. The address field starts with a scheme prefix, the title field starts
 * empty and the check box starts as singlePagesAsShown says. accept validates before it closes the
 * dialog, so address() and title() hold values only after OK has succeeded.
 */
#include "TaskAddDialog.h"

#include "capture/CaptureRequests.h"
#include "capture/parser/UrlCombine.h"
#include "common/Dialogs.h"
#include "common/Forms.h"
#include "common/LanguageWalker.h"
#include "common/WindowText.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kestrum::ui {

TaskAddDialog::TaskAddDialog(QWidget *parent)
    : QDialog(parent)
    , m_url(new QLineEdit(QStringLiteral("http://")))
    , m_titleEdit(new QLineEdit)
    , m_asShown(new QCheckBox(QStringLiteral("按显示内容保存")))
{
    setObjectName(QStringLiteral("frmTaskAdd"));
    setWindowTitle(QStringLiteral("添加任务"));
    m_url->setObjectName(QStringLiteral("txtUrl"));
    m_titleEdit->setObjectName(QStringLiteral("txtTitle"));
    m_url->setMinimumWidth(360);
    auto *form = new QFormLayout;
    addRow(form, QStringLiteral("lblUrl"), QStringLiteral("下载页面地址："), m_url);
    addRow(form, QStringLiteral("lblTitle"), QStringLiteral("下载页面标题："), m_titleEdit);
    m_asShown->setObjectName(QStringLiteral("chkRendered"));
    m_asShown->setAccessibleName(QStringLiteral("按显示内容保存"));
    // The starting state comes from the settings; the user's choice is read back through
    // asShown().
    m_asShown->setChecked(singlePagesAsShown());
    form->addRow(m_asShown);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(okCancel(this, QStringLiteral("下载")));
    // Called after every child and its object name are in place.
    LanguageWalker::apply(this);
}

void TaskAddDialog::accept()
{
    const QString address = completeAddress(m_url->text());
    // An entry that completeAddress turns into an empty string leaves the dialog open with no
    // message.
    if (address.isEmpty())
        return;
    // A non-web address keeps the dialog open behind the warning, so the user can correct it.
    if (!isWebUrl(address)) {
        Dialogs::warning(this, windowTitle(), notWebAddress(address));
        return;
    }
    m_address = address;
    m_title = m_titleEdit->text().trimmed();
    // A blank or whitespace-only title is stored as a fixed placeholder.
    if (m_title.isEmpty())
        m_title = QStringLiteral("无标题");
    QDialog::accept();
}

bool TaskAddDialog::asShown() const
{
    return m_asShown->isChecked();
}

QString TaskAddDialog::notWebAddress(const QString &address)
{
    return windowText("frmTaskAdd", "MsgNotWebAddress", QStringLiteral("只能下载 http: 和 https: 地址：%1"))
        .arg(addressForDisplay(address));
}

} // namespace kestrum::ui
