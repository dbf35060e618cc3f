/*
 * Builds a small progress window: a "Now Updating..." caption with a percentage and a count on one
 * row, and a bar from 0 to 100 below them. The window is fixed at 320 pixels wide and centred on
 * the widget it is given. Callers pass each step's numbers to showProgress, which writes all three
 * and paints them at once.
 */
#include "frmUpdateDB.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace kestrum {

TfrmUpdateDB::TfrmUpdateDB(QWidget *centreOn)
    : QWidget(centreOn, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_percent(new QLabel(QStringLiteral("0%"), this))
    , m_count(new QLabel(QStringLiteral("0/0"), this))
    , m_bar(new QProgressBar(this))
{
    setObjectName(QStringLiteral("frmUpdateDB"));
    m_percent->setObjectName(QStringLiteral("lblPercent"));
    m_count->setObjectName(QStringLiteral("lblCount"));
    m_bar->setObjectName(QStringLiteral("pbUpdate"));
    m_bar->setRange(0, 100);
    m_bar->setTextVisible(false);
    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Now Updating... "), this));
    top->addWidget(m_percent);
    top->addStretch();
    top->addWidget(m_count);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_bar);
    setFixedWidth(320);
    // Sizing comes before centring, because rect() must already have its final height.
    adjustSize();
    if (centreOn)
        move(centreOn->geometry().center() - rect().center());
}

void TfrmUpdateDB::showProgress(int count, int total, int percent)
{
    m_count->setText(QStringLiteral("%1/%2").arg(count).arg(total));
    m_percent->setText(QStringLiteral("%1%").arg(percent));
    m_bar->setValue(percent);
    m_count->repaint();
    m_percent->repaint();
    m_bar->repaint();
}

} // namespace kestrum
