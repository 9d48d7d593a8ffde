// SPDX-License-Identifier: MIT
#include "app/Announcer.h"

namespace {

// A reader this many texts behind the window still reads each as it was.
constexpr qsizetype kNotices = 16;

} // namespace

Notice::Notice(QWidget *window)
    : QWidget(window)
{
    resize(0, 0);
}

Announcer::Announcer(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

void Announcer::Announce(const QString &text)
{
    // Only the newest is shown, as the window's one notification.
    if (m_newest >= 0)
        m_notices[m_newest]->hide();
    m_newest = (m_newest + 1) % kNotices;
    if (m_newest == m_notices.size())
        m_notices.append(new Notice(m_window));
    Notice *notice = m_notices[m_newest];
    notice->setAccessibleName(text);
    notice->show();
}
