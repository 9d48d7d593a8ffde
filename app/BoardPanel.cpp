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
    // What is repainted is the board around its cells and bars, a region full of holes.
    // Within a clip of that shape the painter fills line by line; each rectangle of it,
    // made the clip in turn, is filled at once.
    for (const QRect &rect : event->region()) {
        painter.setClipRect(rect);
        painter.fillRect(rect, kBoardWhite);
    }
    painter.setClipping(false);
    drawFrame(&painter);
}

void TBoardPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        MakeCellPalette();
    QFrame::changeEvent(event);
}

bool TBoardCell::event(QEvent *event)
{
    const bool handled = QPushButton::event(event);
    // The cell paints the white around its rounded corners itself, so that the board under
    // it need not be repainted each time the cell changes. Styles polish buttons to be
    // painted over what lies under them, so the cell says so again after them.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void TBoardCell::paintEvent(QPaintEvent *)
{
    const QPalette &board = static_cast<const TBoardPanel *>(parentWidget())->CellPalette();
    QStylePainter painter(this);
    painter.fillRect(rect(), board.window());
    QStyleOptionButton option;
    initStyleOption(&option);
    const QPalette::ColorGroup group = option.palette.currentColorGroup();
    option.palette = board;
    option.palette.setCurrentColorGroup(group);
    painter.drawControl(QStyle::CE_PushButton, option);
}
