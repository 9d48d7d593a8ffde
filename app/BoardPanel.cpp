// SPDX-License-Identifier: MIT
#include "app/BoardPanel.h"

#include "app/JoinCode.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

#include <cstdlib>
#include <utility>

namespace {

const QColor kBoardWhite(Qt::white);
const QColor kDisabledMark(Qt::black);

bool IsArrow(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

BoardPanel::BoardPanel(QWidget *parent)
    : QFrame(parent)
{
    // The panel paints every pixel of itself; what lies under it need not be painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    MakeCellPalette();
}

void BoardPanel::KeepFocus(QWidget *cell)
{
    m_place = cell;
    setFocus(Qt::OtherFocusReason);
    // Qt has told of the focus on the board; where on the board it is, is told after that.
    TellFocusAtPlace();
}

void BoardPanel::TellFocusAtPlace()
{
    QAccessibleEvent event(m_place.data(), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

// The window given the focus again gives it back to the board, which tells of it once Qt
// has: the cell it holds it at is read, not the board alone.
void BoardPanel::focusInEvent(QFocusEvent *event)
{
    QFrame::focusInEvent(event);
    if (event->reason() == Qt::ActiveWindowFocusReason && m_place) {
        QMetaObject::invokeMethod(this, [this] {
            if (KeptAt())
                TellFocusAtPlace();
        }, Qt::QueuedConnection);
    }
}

QWidget *BoardPanel::KeptAt() const
{
    return hasFocus() ? m_place.data() : nullptr;
}

void BoardPanel::MoveFocus(const QWidget *from, int key)
{
    const QPoint origin = from->geometry().center();
    const bool across = key == Qt::Key_Left || key == Qt::Key_Right;
    const int sign = key == Qt::Key_Right || key == Qt::Key_Down ? 1 : -1;
    BoardCell *nearest = nullptr;
    int nearestDistance = 0;
    for (BoardCell *cell : findChildren<BoardCell *>(Qt::FindDirectChildrenOnly)) {
        const QPoint offset = cell->geometry().center() - origin;
        const int along = sign * (across ? offset.x() : offset.y());
        const int aside = across ? offset.y() : offset.x();
        const bool inLine = std::abs(aside) * 2 < (across ? from->height() : from->width());
        if (inLine && along > 0 && (!nearest || along < nearestDistance)) {
            nearest = cell;
            nearestDistance = along;
        }
    }
    if (!nearest)
        return;
    if (nearest->isEnabled())
        nearest->setFocus(Qt::OtherFocusReason);
    else
        KeepFocus(nearest);
}

void BoardPanel::ShowJoinCode(const QString &link)
{
    HideJoinCode();
    // The cells under the code are neither seen nor reached from the keyboard.
    m_place = nullptr;
    m_joinCode = new JoinCode(link, this);
    m_joinCode->show();
    m_name = accessibleName();
    m_description = accessibleDescription();
    setAccessibleName(link);
    setAccessibleDescription(QStringLiteral("Kod QR strony gry w przeglądarce, do zeskanowania telefonem"));
}

void BoardPanel::HideJoinCode()
{
    if (!m_joinCode)
        return;
    delete std::exchange(m_joinCode, nullptr);
    setAccessibleName(m_name);
    setAccessibleDescription(m_description);
}

QWidget *BoardPanel::ShownJoinCode() const
{
    return m_joinCode;
}

void BoardPanel::keyPressEvent(QKeyEvent *event)
{
    if (!IsArrow(event->key()) || !m_place) {
        QFrame::keyPressEvent(event);
        return;
    }
    if (m_place->isEnabled())
        m_place->setFocus(Qt::OtherFocusReason);
    else
        MoveFocus(m_place, event->key());
}

void BoardPanel::MakeCellPalette()
{
    m_cellPalette = QApplication::palette("QPushButton");
    m_cellPalette.setColor(QPalette::Window, kBoardWhite);
    m_cellPalette.setColor(QPalette::Disabled, QPalette::ButtonText, kDisabledMark);
}

void BoardPanel::paintEvent(QPaintEvent *event)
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

void BoardPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        MakeCellPalette();
    QFrame::changeEvent(event);
}

bool BoardCell::event(QEvent *event)
{
    const bool handled = QPushButton::event(event);
    // The cell paints the white around its rounded corners itself, so that the board under
    // it need not be repainted each time the cell changes. Styles polish buttons to be
    // painted over what lies under them, so the cell says so again after them.
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange)
        setAttribute(Qt::WA_OpaquePaintEvent);
    return handled;
}

void BoardCell::paintEvent(QPaintEvent *)
{
    const QPalette &board = static_cast<const BoardPanel *>(parentWidget())->CellPalette();
    QStylePainter painter(this);
    painter.fillRect(rect(), board.window());
    QStyleOptionButton option;
    initStyleOption(&option);
    const QPalette::ColorGroup group = option.palette.currentColorGroup();
    option.palette = board;
    option.palette.setCurrentColorGroup(group);
    painter.drawControl(QStyle::CE_PushButton, option);
}

void BoardCell::keyPressEvent(QKeyEvent *event)
{
    auto *board = qobject_cast<BoardPanel *>(parentWidget());
    if (!board || !IsArrow(event->key())) {
        QPushButton::keyPressEvent(event);
        return;
    }
    board->MoveFocus(this, event->key());
}
