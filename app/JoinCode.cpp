// SPDX-License-Identifier: MIT
#include "app/JoinCode.h"

#include "app/QrCode.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>

namespace {

constexpr int kMargin = 8;
// The link is read and typed from a little way off, larger than the window's texts.
constexpr int kLinkPointSize = 12;
constexpr int kLinkFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere;

} // namespace

JoinCode::JoinCode(const QString &link, QWidget *board)
    : QWidget(board)
    , m_link(link)
    , m_code(QrCodeImage(link.toUtf8()))
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAccessibleName(link);
    // Reached by Tab where the board's cells would be, so that the link is read from it.
    setFocusPolicy(Qt::TabFocus);
    QFont larger = font();
    larger.setPointSize(kLinkPointSize);
    setFont(larger);
    setGeometry(board->rect());
    board->installEventFilter(this);
}

bool JoinCode::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void JoinCode::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    const QRect textArea = rect().adjusted(kMargin, 0, -kMargin, 0);
    const int textHeight = painter.boundingRect(textArea, kLinkFlags, m_link).height();
    // The code's own white border keeps it apart from the board's edges and from the link.
    const int room = std::min(width(), height() - textHeight - kMargin);
    // Whole pixels for each module: blurred edges between modules are harder to read.
    const int module = m_code.isNull() ? 0 : std::max(1, room / m_code.width());
    const int side = module * m_code.width();
    const int top = std::max(0, (height() - side - textHeight - kMargin) / 2);
    painter.drawImage(QRect((width() - side) / 2, top, side, side), m_code);
    painter.setPen(Qt::black);
    painter.drawText(textArea.adjusted(0, top + side, 0, 0), kLinkFlags, m_link);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        focus.backgroundColor = Qt::white;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
