/*
 * Builds the borderless about box: a framed panel with a picture on the left and, on the right,
 * the title, a description line, two link labels, the builder and version row, and a flat close
 * button. The title, the links and the version are marked as data, so untranslated asks no entries
 * for them. The language walk runs last, once every named control exists.
 */
#include "AboutDialog.h"

#include "HelpCommands.h"
#include "common/Icons.h"
#include "common/LanguageWalker.h"
#include "core/Helpers.h"
#include "core/Language.h"
#include "core/Paths.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace kestrum::ui {

namespace {

QLabel *label(const QString &name, const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    // Plain text, so a string containing markup shows exactly as typed.
    l->setTextFormat(Qt::PlainText);
    l->setAlignment(Qt::AlignHCenter);
    return l;
}

// An address drawn in the palette's link colour that opens in the desktop's handler.
QLabel *linkLabel(const QString &name, const QString &text, const QUrl &url, QWidget *parent)
{
    auto *l = label(name, QString(), parent);
    // The text is the address itself, so it is marked as data rather than treated as a design
    // text.
    LanguageWalker::markAsData(l);
    l->setTextFormat(Qt::RichText);   // our own constant, never data from a cabinet
    // Both the encoded address and the shown text are HTML-escaped, so a character such as & or <
    // cannot break the anchor; an & in a query becomes &amp; in the href.
    l->setText(QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), text.toHtmlEscaped()));
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // Screen readers get the plain text instead of the anchor markup.
    l->setAccessibleName(text);
    // QDesktopServices hands the activated link to the desktop's handler for that kind of address.
    QObject::connect(l, &QLabel::linkActivated, l, [](const QString &link) { QDesktopServices::openUrl(QUrl(link)); });
    return l;
}

} // namespace

TfrmAbout::TfrmAbout(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("关于"));
    setMinimumSize(340, 200);

    // Borderless, the box draws its own edge so it stands out from the window behind it.
    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pnlAbout"));
    frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    frame->setForegroundRole(QPalette::Mid);

    auto *picture = new QLabel(frame);
    picture->setObjectName(QStringLiteral("imgAbout"));
    const QString file = Paths::programDir() + QStringLiteral("about.png");
    // A missing about.png, or one that fails to load, leaves a null pixmap, and the 64 by 64
    // application icon is used instead.
    QPixmap pixmap = QFileInfo::exists(file) ? QPixmap(file) : QPixmap();
    if (pixmap.isNull())
        pixmap = Icons::application().pixmap(64, 64);
    // Only tall pictures are shrunk, keeping their aspect ratio: a 400 by 320 about.png shows at
    // 200 by 160, while a 64-high icon stays as it is.
    picture->setPixmap(pixmap.height() > 160 ? pixmap.scaledToHeight(160, Qt::SmoothTransformation) : pixmap);
    picture->setAlignment(Qt::AlignCenter);

    QLabel *title = label(QStringLiteral("lblTitle"), lang("Str_53"), frame);
    LanguageWalker::markAsData(title);   // already in the user's language
    QFont big = title->font();
    // The title is 1.6 times the inherited size, so a 10 pt font becomes 16 pt.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    QLabel *comment = label(QStringLiteral("lblComment"), QStringLiteral("网页、文本、MHT 和图片的收藏柜"), frame);
    comment->setWordWrap(true);
    // The project's pages when the build names them; otherwise the labels stay hidden.
    QLabel *home = linkLabel(QStringLiteral("lblHomePage"), Maker::homePageUrl().toString(), Maker::homePageUrl(), frame);
    QLabel *mail = linkLabel(QStringLiteral("lblEmail"), Maker::issuesPageUrl().toString(), Maker::issuesPageUrl(), frame);
    home->setVisible(Maker::homePageUrl().isValid());
    mail->setVisible(Maker::issuesPageUrl().isValid());
    QLabel *builder = label(QStringLiteral("lblBuilder"), QStringLiteral("Builder:"), frame);
    QLabel *version = label(QStringLiteral("lblVersion"), fileVersionText(), frame);
    // A version number has no translation, so it is marked as data like the title.
    LanguageWalker::markAsData(version);
    auto *versionRow = new QHBoxLayout;
    versionRow->addStretch();
    versionRow->addWidget(builder);
    versionRow->addWidget(version);
    versionRow->addStretch();

    auto *close = new QPushButton(QStringLiteral("关闭"), frame);
    close->setObjectName(QStringLiteral("btnClose"));
    close->setFlat(true);
    // As the default button, Enter closes the box; accept is the only way the dialog ends from
    // here.
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    // The stretches above and below centre the texts vertically, and the close button sits under
    // them at the right.
    texts->addStretch();
    for (QWidget *w : {static_cast<QWidget *>(title), static_cast<QWidget *>(comment), static_cast<QWidget *>(home),
                       static_cast<QWidget *>(mail)})
        texts->addWidget(w);
    texts->addLayout(versionRow);
    texts->addStretch();
    texts->addWidget(close, 0, Qt::AlignRight);
    auto *inner = new QHBoxLayout(frame);
    inner->addWidget(picture);
    // Stretch 1 gives the text column all the width left beside the picture.
    inner->addLayout(texts, 1);
    auto *outer = new QVBoxLayout(this);
    // Zero margins let the frame's border be the dialog's edge.
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    // The walk reaches only objects that exist at the call, so it comes after every named child is
    // built.
    LanguageWalker::apply(this);
}

} // namespace kestrum::ui
