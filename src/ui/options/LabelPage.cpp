/*
 * Edits the label settings: one row per label with a name field and a ColourSample, which holds a
 * text and a background colour and opens a colour dialog when clicked. load() copies names and
 * colours from the settings into the rows, and save() writes them back. Both convert between
 * QColor and the integer form with red in the low byte.
 */
#include "LabelPage.h"

#include "common/Dialogs.h"
#include "common/LanguageWalker.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QMouseEvent>

namespace kestrum::ui {

QColor colourOfSetting(int value)
{
    // Example: 0x00FF8000 gives red 0x00, green 0x80, blue 0xFF; settingOfColour packs them back
    // into the same value, with the top byte zero.
    return QColor(value & 0xff, (value >> 8) & 0xff, (value >> 16) & 0xff);
}

int settingOfColour(const QColor &colour)
{
    return colour.red() | (colour.green() << 8) | (colour.blue() << 16);
}

ColourSample::ColourSample(int row, QWidget *parent)
    : QLabel(QStringLiteral("颜色"), parent)
    , m_row(row)
{
    setObjectName(QStringLiteral("smpLabel%1").arg(row));
    setAccessibleName(QStringLiteral("smpLabel%1").arg(row));
    setAlignment(Qt::AlignCenter);
    // Auto-fill lets the palette's Window colour, set by setColours, paint the background.
    setAutoFillBackground(true);
    setFrameShape(QFrame::Box);
    setMinimumWidth(90);
    setCursor(Qt::PointingHandCursor);
}

void ColourSample::setColours(const QColor &text, const QColor &background)
{
    m_text = text;
    m_background = background;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Window, background);
    setPalette(p);
}

QRect ColourSample::textRect() const
{
    // The text's bounding box centred in the contents rectangle, matching the centred alignment,
    // so the hit area follows the drawn word.
    QRect r = fontMetrics().boundingRect(text());
    r.moveCenter(contentsRect().center());
    return r;
}

void ColourSample::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    QColor chosen;
    // A left click on the text picks the text colour; elsewhere it picks the background, except on
    // row 0, where a click beside the text does nothing.
    if (textRect().contains(event->position().toPoint())) {
        if (askColour(m_text, &chosen))
            setColours(chosen, m_background);
    } else if (m_row != 0 && askColour(m_background, &chosen)) {
        setColours(m_text, chosen);
    }
}

bool ColourSample::askColour(const QColor &initial, QColor *colour)
{
    QColorDialog dialog(initial, this);
    dialog.setObjectName(QStringLiteral("dlgColor"));
    // A cancelled dialog or an invalid colour leaves *COLOUR and the sample unchanged.
    if (Dialogs::exec(dialog) != QDialog::Accepted || !dialog.currentColor().isValid())
        return false;
    *colour = dialog.currentColor();
    return true;
}

LabelPage::LabelPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("tsLabel"));
    auto *grid = new QGridLayout(this);
    for (int n = 0; n < TGlobal::LabelCount; ++n) {
        auto *name = new QLineEdit;
        name->setObjectName(QStringLiteral("edtLabel%1").arg(n));
        LanguageWalker::markAsData(name);
        // Row 0 gets its own heading; the others are numbered by their row.
        auto *heading = new QLabel(n == 0 ? QStringLiteral("无") : QStringLiteral("标签 %1").arg(n));
        heading->setObjectName(QStringLiteral("lblLabel%1").arg(n));
        heading->setBuddy(name);
        name->setAccessibleName(heading->text());
        m_names[n] = name;
        m_samples[n] = new ColourSample(n);
        grid->addWidget(heading, n, 0);
        grid->addWidget(name, n, 1);
        grid->addWidget(m_samples[n], n, 2);
    }
    // The empty row after the last label takes the spare height, keeping the label rows at the
    // top.
    grid->setRowStretch(TGlobal::LabelCount, 1);
}

void LabelPage::load(const TGlobal &settings)
{
    for (int n = 0; n < TGlobal::LabelCount; ++n) {
        const TLabelEntry &entry = settings.label(n);
        m_names[n]->setText(entry.name);
        m_samples[n]->setColours(colourOfSetting(entry.foreColor), colourOfSetting(entry.backColor));
    }
}

void LabelPage::save(TGlobal &settings) const
{
    for (int n = 0; n < TGlobal::LabelCount; ++n) {
        // Writes through the labels member directly, while load() reads through label(n).
        TLabelEntry &entry = settings.labels[n];
        entry.name = m_names[n]->text();
        entry.foreColor = settingOfColour(m_samples[n]->textColour());
        entry.backColor = settingOfColour(m_samples[n]->backgroundColour());
    }
}

} // namespace kestrum::ui
