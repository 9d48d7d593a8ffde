// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>

class QWidget;

// A logout, a shutdown, a closed terminal or `kill` asks the program to end. From this call
// on, while the window lives, such a request ends the program as closing the window does:
// the opponent is told and what the router opened is removed, within the same bound. Each
// system has its own watch (SystemEnd_unix.cpp, SystemEnd_win.cpp); call it once, for the
// program's main window. endNow does at once what the window's end does, for a request
// after which the system ends the process itself: Windows ends a program with windows as
// soon as it has answered the session's end, before the window could go.
void EndOnSystemRequest(QWidget *window, std::function<void()> endNow);

// What every system's watch does with a request, a child of the window it ends.
class EndRequests : public QObject {
public:
    explicit EndRequests(QWidget *window);

    // From the window's thread. The first request dismisses every box, as its "OK" would,
    // and closes the window; later ones are let be, as the ending they would repeat is
    // bounded already.
    void Request();
    bool Requested() const { return m_requested; }

private:
    QWidget *const m_window;
    bool m_requested = false;
};
