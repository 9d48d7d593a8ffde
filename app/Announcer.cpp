// SPDX-License-Identifier: MIT
#include "app/Announcer.h"

namespace {

// Enough for a reader well behind the window; older notifications go.
constexpr qsizetype kKeptNotices = 16;

} // namespace

TNotice::TNotice(QWidget *window, const QString &text)
    : QWidget(window)
{
    setAccessibleName(text);
    resize(0, 0);
}

TAnnouncer::TAnnouncer(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

void TAnnouncer::Announce(const QString &text)
{
    // Only the newest is shown, as the window's one notification.
    if (!m_notices.isEmpty())
        m_notices.last()->hide();
    if (m_notices.size() == kKeptNotices)
        delete m_notices.takeFirst();
    m_notices.append(new TNotice(m_window, text));
    m_notices.last()->show();
}
