// SPDX-License-Identifier: MIT
#include "platform/SystemEnd.h"

#include <QApplication>
#include <QWidget>

#include <utility>

EndRequests::EndRequests(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

// An open box runs an event loop of its own and blocks the window, which a person closes
// only once the box is dismissed.
void EndRequests::Request()
{
    if (std::exchange(m_requested, true))
        return;
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top != m_window && top->isVisible())
            top->close();
    }
    m_window->close();
}
