// SPDX-License-Identifier: MIT
#include "app/BoardPanel.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

const QColor kBoardWhite(Qt::white);
const QColor kDisabledMark(Qt::black);

} // namespace

TBoardPanel::TBoardPanel(QWidget *parent)
    : QFrame(parent)
{
    // The panel paints every pixel of itself; what lies under it need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    MakeCellPalette();
}

void TBoardPanel::MakeCellPalette()
{
    m_cellPalette = QApplication::palette("QPushButton");
    m_cellPalette.setColor(QPalette::Window, kBoardWhite);
    m_cellPalette.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledMark);
}

void TBoardPanel::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Rectangle by rectangle: a move repaints the cells, scattered over the board, and the
    // rectangle around them all would be most of it.
    for (const QRect &rect : event->region())
        painter.fillRect(rect, kBoardWhite);
    drawFrame(&painter);
}

void TBoardPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        MakeCellPalette();
    QFrame::changeEvent(event);
}

void TBoardCell::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QPalette::ColorGroup group = option.palette.currentColorGroup();
    option.palette = static_cast<const TBoardPanel *>(parentWidget())->CellPalette();
    option.palette.setCurrentColorGroup(group);
    painter.drawControl(QStyle::CE_PushButton, option);
}
