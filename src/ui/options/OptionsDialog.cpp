/*
 * Builds the modal options dialog on four tabs (general, labels, download with proxy, appearance)
 * and runs it through the two commands installOptionsDialog registers on the panels' context. The
 * constructor fills every field from TGlobal through load(). accept() checks the time-out and task
 * count, then save() writes the fields back, updates the default folder in the open cabinet, tells
 * the context about label changes, applies skin and language, and saves the settings. run()
 * reports the default folder from before and after an accepted dialog to the context.
 */
#include "OptionsDialog.h"

#include "AppearancePage.h"
#include "LabelPage.h"
#include "common/Dialogs.h"
#include "common/Forms.h"
#include "common/LanguageWalker.h"
#include "common/PanelContext.h"
#include "common/WindowText.h"
#include "core/Error.h"
#include "core/Global.h"
#include "core/Language.h"
#include "store/FolderFunctions.h"
#include "store/dmData.h"
#include "tree/FolderChooser.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

// FIELD between a caption and a unit on one form row.
void addUnitRow(QFormLayout *form, const QString &name, const QString &text, QWidget *field, QLabel *after)
{
    // The field, its unit label and a stretch share one row, so the unit sits just after the field
    // instead of at the far edge.
    auto *row = new QHBoxLayout;
    row->addWidget(field);
    row->addWidget(after);
    row->addStretch();
    form->addRow(buddyLabel(name, text, field), row);
}

} // namespace

OptionsDialog::OptionsDialog(PanelContext &context, QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_pages(new QTabWidget)
{
    setObjectName(QStringLiteral("frmOptions"));
    setWindowTitle(QStringLiteral("选项"));
    m_pages->setObjectName(QStringLiteral("pgcOptions"));
    m_labels = new LabelPage;
    m_appearance = new AppearancePage;
    // The pages are built before load() runs, since it writes into fields on each of them.
    m_pages->addTab(generalPage(), QStringLiteral("一般"));
    m_pages->addTab(m_labels, QStringLiteral("标签"));
    m_pages->addTab(downloadPage(), QStringLiteral("下载"));
    m_pages->addTab(m_appearance, QStringLiteral("外观"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addWidget(okCancel(this, QStringLiteral("确认")));
    load();
    // Translated texts are applied last, over the built-in captions set above.
    LanguageWalker::apply(this);
}

QWidget *OptionsDialog::generalPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsGeneral"));
    auto *form = new QFormLayout(page);
    m_userName = lineEdit(QStringLiteral("edtUserName"));
    addRow(form, QStringLiteral("lblUserName"), QStringLiteral("用户名称"), m_userName);
    form->addRow(label(QStringLiteral("lblUserNote"), QStringLiteral("用户名是缺省的文档作者")));
    // The read timer and the daily reload both accept 1 to 600, in seconds and in minutes.
    m_readTimer = spinBox(QStringLiteral("spnReadTimer"), 1, 600);
    addUnitRow(form, QStringLiteral("lblReadTimer"), QStringLiteral("文档将会在被阅读"), m_readTimer,
               label(QStringLiteral("lblReadTimerUnit"), QStringLiteral("秒后设为已读")));
    m_urlsSelect = checkBox(QStringLiteral("chkUrlsSelectWindow"), QStringLiteral("显示下载连接选择窗口"));
    m_splash = checkBox(QStringLiteral("chkUseSplash"), QStringLiteral("显示启动封面"));
    form->addRow(m_urlsSelect);
    form->addRow(m_splash);
    m_dailyReload = spinBox(QStringLiteral("spnDailyReload"), 1, 600);
    addUnitRow(form, QStringLiteral("lblDailyReload"), QStringLiteral("每日必读的更新时间间隔为："), m_dailyReload,
               label(QStringLiteral("lblDailyReloadUnit"), QStringLiteral("分钟")));
    return page;
}

QWidget *OptionsDialog::downloadPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsDownload"));
    auto *group = new QGroupBox(QStringLiteral("下载"));
    group->setObjectName(QStringLiteral("grpDownload"));
    auto *form = new QFormLayout(group);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    // Zero is shown (a hand-edited settings file may hold it) and refused on OK with a message.
    m_taskAmount = spinBox(QStringLiteral("spnTaskAmount"), 0, 50);
    addRow(form, QStringLiteral("lblTaskAmount"), QStringLiteral("最大任务数"), m_taskAmount);
    m_timeout = spinBox(QStringLiteral("spnTimeout"), 0, 6000);
    addUnitRow(form, QStringLiteral("lblTimeout"), QStringLiteral("超时"), m_timeout, label(QStringLiteral("lblTimeoutUnit"), QStringLiteral("秒")));
    m_retryTimes = spinBox(QStringLiteral("spnRetryTimes"), 0, 99);
    addRow(form, QStringLiteral("lblRetryTimes"), QStringLiteral("出错重试次数"), m_retryTimes);
    m_retrySpan = spinBox(QStringLiteral("spnRetrySpan"), 1, 99);
    addUnitRow(form, QStringLiteral("lblRetrySpan"), QStringLiteral("重试时间间隔"), m_retrySpan,
               label(QStringLiteral("lblRetrySpanUnit"), QStringLiteral("秒")));
    m_defaultFolder = lineEdit(QStringLiteral("edtDefaultFolder"));
    // The path is set only by load() and chooseDefaultFolder, which also keep the folder's
    // identifier for save().
    m_defaultFolder->setReadOnly(true);
    m_chooseFolder = new QPushButton(QStringLiteral("..."));
    m_chooseFolder->setObjectName(QStringLiteral("btnDefaultFolder"));
    // The caption "..." is marked as data for the language walker; the accessible name carries the
    // field's meaning instead.
    LanguageWalker::markAsData(m_chooseFolder);
    m_chooseFolder->setAccessibleName(QStringLiteral("缺省文件夹"));
    m_chooseFolder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_chooseFolder, &QPushButton::clicked, this, &OptionsDialog::chooseDefaultFolder);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(m_defaultFolder, 1);
    folderRow->addWidget(m_chooseFolder);
    form->addRow(buddyLabel(QStringLiteral("lblDefaultFolder"), QStringLiteral("缺省文件夹"), m_defaultFolder), folderRow);
    m_autoSubDir = checkBox(QStringLiteral("chkAutoSubDir"), QStringLiteral("自动创建日期目录"));
    form->addRow(m_autoSubDir);
    m_renderSingle = checkBox(QStringLiteral("chkRenderSinglePages"), QStringLiteral("单个页面按显示内容保存"));
    form->addRow(m_renderSingle);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addWidget(proxyGroup());
    layout->addStretch();
    return page;
}

QWidget *OptionsDialog::proxyGroup()
{
    auto *group = new QGroupBox(QStringLiteral("代理"));
    group->setObjectName(QStringLiteral("grpProxy"));
    auto *form = new QFormLayout(group);
    m_useProxy = checkBox(QStringLiteral("chkUseProxy"), QStringLiteral("使用代理"));
    form->addRow(m_useProxy);
    m_proxy = lineEdit(QStringLiteral("edtProxy"));
    m_proxy->setMaxLength(253);   // a host name, an IPv4 address or an IPv6 one in brackets
    addRow(form, QStringLiteral("lblProxy"), QStringLiteral("服务器"), m_proxy);
    m_proxyPort = lineEdit(QStringLiteral("edtProxyPort"));
    m_proxyPort->setMaxLength(5);
    // The validator allows up to five digits, so 70000 can be typed; save() turns anything outside
    // 1 to 65535, and an empty field, into 80.
    m_proxyPort->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_proxyPort));
    addRow(form, QStringLiteral("lblProxyPort"), QStringLiteral("端口"), m_proxyPort);
    m_proxyVerify = checkBox(QStringLiteral("chkProxyVerify"), QStringLiteral("服务器需要身份验证"));
    form->addRow(m_proxyVerify);
    m_proxyUser = lineEdit(QStringLiteral("edtProxyUser"));
    addRow(form, QStringLiteral("lblProxyUser"), QStringLiteral("用户名称"), m_proxyUser);
    m_proxyPassword = lineEdit(QStringLiteral("edtProxyPassword"));
    m_proxyPassword->setEchoMode(QLineEdit::Password);
    addRow(form, QStringLiteral("lblProxyPassword"), QStringLiteral("口令"), m_proxyPassword);
    // Both check boxes re-run the rule, so the login fields follow a change to either one.
    connect(m_useProxy, &QCheckBox::toggled, this, &OptionsDialog::applyProxyRule);
    connect(m_proxyVerify, &QCheckBox::toggled, this, &OptionsDialog::applyProxyRule);
    return group;
}

void OptionsDialog::load()
{
    // Without settings the fields keep their built-in defaults, and accept() then leaves the
    // dialog open.
    if (!TGlobal::exists())
        return;
    const TGlobal &g = TGlobal::instance();
    m_userName->setText(g.userName);
    m_readTimer->setValue(g.readTimer);
    m_urlsSelect->setChecked(g.urlsSelectWindow);
    m_splash->setChecked(g.useSplash);
    m_dailyReload->setValue(g.dailyReloadTime);
    m_taskAmount->setValue(g.taskAmount);
    m_timeout->setValue(g.timeout);
    m_retryTimes->setValue(g.downRetryTimes);
    m_retrySpan->setValue(g.downRetrySpan);
    m_autoSubDir->setChecked(g.autoSubDir);
    m_renderSingle->setChecked(g.renderSinglePages);
    m_useProxy->setChecked(g.useProxy);
    m_proxy->setText(g.proxy);
    m_proxyPort->setText(QString::number(g.proxyPort));
    m_proxyVerify->setChecked(g.proxyVerify);
    m_proxyUser->setText(g.proxyUserName);
    m_proxyPassword->setText(g.proxyPassword);
    // Called directly because setChecked emits toggled only when the state changes, so a box left
    // unchecked would leave the fields' enabled state as built.
    applyProxyRule();
    m_labels->load(g);
    // The default folder belongs to the open cabinet; without one there is nothing to choose.
    const bool open = m_context.cabinetOpen();
    m_chooseFolder->setEnabled(open);
    if (open) {
        // The identifier is kept even when its path cannot be shown, so save() still writes it
        // back.
        m_defaultFolderId = g.defaultDirId();
        try {
            m_defaultFolder->setText(folderPath(m_context.connection(), m_defaultFolderId));
        } catch (const Error &) {
            m_defaultFolder->clear();   // a folder that is gone shows no path
        }
    }
}

void OptionsDialog::applyProxyRule()
{
    const bool proxy = m_useProxy->isChecked();
    // Example: proxy on and verify off enables server, port and the verify box but keeps user and
    // password disabled; proxy off disables all five.
    const bool login = proxy && m_proxyVerify->isChecked();
    m_proxy->setEnabled(proxy);
    m_proxyPort->setEnabled(proxy);
    m_proxyVerify->setEnabled(proxy);
    m_proxyUser->setEnabled(login);
    m_proxyPassword->setEnabled(login);
}

void OptionsDialog::chooseDefaultFolder()
{
    if (!m_context.cabinetOpen())
        return;
    int id = 0;
    QString path;
    // A cancelled chooser leaves the previous folder and identifier.
    if (!FolderChooser::chooseFolder(this, m_context.folderTree(), &id, &path, &m_context.connection()))
        return;
    // Emptying the recycle bin would delete whatever was captured there.
    if (folderInRecycle(m_context.connection(), id)) {
        Dialogs::information(this, m_context.windowCaption(), lang("ErrMsg_6"));
        return;
    }
    m_defaultFolderId = id;
    m_defaultFolder->setText(path);
}

void OptionsDialog::showAppearance()
{
    m_pages->setCurrentWidget(m_appearance);
}

bool OptionsDialog::valuesUsable()
{
    // The task list cuts every fetch older than the time-out, and starts no task with no slots.
    QSpinBox *bad = nullptr;
    QString text;
    // The time-out is checked first, so when both are zero only the time-out is reported; the task
    // count is caught on the next OK.
    if (m_timeout->value() <= 0) {
        bad = m_timeout;
        text = windowText("frmOptions", "MsgTimeoutZero", QStringLiteral("超时必须至少为 1 秒。"));
    } else if (m_taskAmount->value() <= 0) {
        bad = m_taskAmount;
        text = windowText("frmOptions", "MsgTaskAmountZero", QStringLiteral("最大任务数必须至少为 1。"));
    }
    if (!bad)
        return true;
    Dialogs::information(this, m_context.windowCaption(), text);
    // The download tab is found by its object name and the offending spin box gets the focus.
    m_pages->setCurrentWidget(m_pages->findChild<QWidget *>(QStringLiteral("tsDownload")));
    bad->setFocus();
    return false;
}

void OptionsDialog::accept()
{
    // Without settings, or with an unusable value, OK leaves the dialog open.
    if (!TGlobal::exists() || !valuesUsable())
        return;
    try {
        save();
    } catch (const Error &e) {
        Dialogs::critical(this, m_context.windowCaption(), e.message());
        return;
    }
    QDialog::accept();
}

void OptionsDialog::save()
{
    TGlobal &g = TGlobal::instance();
    // The user name and the proxy host are trimmed; the proxy user name and password are kept
    // exactly as typed.
    g.userName = m_userName->text().trimmed();
    g.readTimer = m_readTimer->value();
    g.dailyReloadTime = m_dailyReload->value();
    g.urlsSelectWindow = m_urlsSelect->isChecked();
    g.useSplash = m_splash->isChecked();
    g.timeout = m_timeout->value();
    g.taskAmount = m_taskAmount->value();
    g.autoSubDir = m_autoSubDir->isChecked();
    g.renderSinglePages = m_renderSingle->isChecked();
    g.downRetryTimes = m_retryTimes->value();
    g.downRetrySpan = m_retrySpan->value();
    g.proxy = m_proxy->text().trimmed();
    bool portOk = false;
    const int port = m_proxyPort->text().toInt(&portOk);
    // Example: "8080" is kept; "" fails toInt, while "0" and "70000" fall outside the range, and
    // all three give 80.
    g.proxyPort = portOk && port > 0 && port <= 65535 ? port : 80;
    g.useProxy = m_useProxy->isChecked();
    g.proxyVerify = m_proxyVerify->isChecked();
    g.proxyUserName = m_proxyUser->text();
    g.proxyPassword = m_proxyPassword->text();

    // Without an open cabinet the default folder has no row to go into: the step is skipped.
    if (m_context.cabinetOpen() && m_defaultFolderId > 0) {
        // Only a positive identifier is stored; at 0 the settings' default folder is left as it
        // was.
        g.setDefaultDirId(m_defaultFolderId);
        // The row may be missing even when the identifier did not change.
        m_context.data()->writeDefaultFolder(m_defaultFolderId);
    }

    m_labels->save(g);
    // Sent after every accepted save, whether any label changed or not.
    m_context.tellLabelsChanged();

    const QString skin = m_appearance->selectedSkinFile();
    // A skin goes into the settings only after its style sheet has loaded, so an unreadable file
    // leaves the old skin both on screen and in the settings.
    if (!skin.isEmpty() && AppearancePage::applySkin(skin))
        g.skinFile = skin;
    const int language = m_appearance->selectedLanguage();
    // Skipped for 0 (nothing selected) and for the language already current, so the text table is
    // reloaded only on a real change.
    if (language > 0 && language != AppearancePage::currentLanguage())
        AppearancePage::applyLanguage(language);

    // Written now rather than at exit, so a crash later loses none of it.
    g.save();
}

void OptionsDialog::run(PanelContext &context, bool appearance)
{
    // The dialog lives on the stack and is destroyed when run() returns.
    OptionsDialog dialog(context, context.dialogParent());
    if (appearance)
        dialog.showAppearance();
    // Read before exec because save() replaces the default folder; without settings it starts as
    // 0.
    const int oldDefault = TGlobal::exists() ? TGlobal::instance().defaultDirId() : 0;
    if (Dialogs::exec(dialog) != QDialog::Accepted)
        return;
    // Reported with both values after every accepted dialog, even when they are equal.
    context.tellDefaultFolderChanged(oldDefault, TGlobal::instance().defaultDirId());
}

void installOptionsDialog(PanelContext &context)
{
    // Both commands capture CONTEXT by reference, so it must outlive them; cmToolSkin opens the
    // same dialog on the appearance tab.
    context.setCommand(QStringLiteral("cmToolOptions"), [&context] { OptionsDialog::run(context, false); });
    context.setCommand(QStringLiteral("cmToolSkin"), [&context] { OptionsDialog::run(context, true); });
}

} // namespace kestrum::ui
