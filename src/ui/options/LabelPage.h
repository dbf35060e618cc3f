#pragma once
// The label page of the options dialog: for each of the eleven labels its name and a colour
// sample. Clicking the sample's text "颜色" chooses the text colour, clicking beside it the
// background colour (label 0 keeps its background). Nothing reaches the settings before save().

#include "core/Global.h"

#include <QColor>
#include <QLabel>
#include <QWidget>
#include <array>

class QLineEdit;

namespace kestrum::ui {

// A colour in the settings' form (red in the low byte) and back.
QColor colourOfSetting(int value);
int settingOfColour(const QColor &colour);

class ColourSample : public QLabel
{
    Q_OBJECT
public:
    ColourSample(int row, QWidget *parent = nullptr);
    void setColours(const QColor &text, const QColor &background);
    QColor textColour() const { return m_text; }
    QColor backgroundColour() const { return m_background; }
    // Where the text is drawn; a click there chooses the text colour.
    QRect textRect() const;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    // Opens the colour dialog on INITIAL; true with the chosen colour in *COLOUR.
    bool askColour(const QColor &initial, QColor *colour);

    int m_row;
    QColor m_text;
    QColor m_background;
};

class LabelPage : public QWidget
{
    Q_OBJECT
public:
    explicit LabelPage(QWidget *parent = nullptr);
    void load(const TGlobal &settings);
    void save(TGlobal &settings) const;

private:
    std::array<QLineEdit *, TGlobal::LabelCount> m_names{};
    std::array<ColourSample *, TGlobal::LabelCount> m_samples{};
};

} // namespace kestrum::ui
