// SPDX-License-Identifier: MIT
#include "platform/SystemEnd.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QSessionManager>
#include <QWidget>

#include <mutex>
#include <utility>

#include <windows.h>

namespace {

class ConsoleWatch;

// The console's handler runs on a thread of its own, while the watch may be going.
std::mutex watching;
ConsoleWatch *watch = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event);

// Ctrl+C, Ctrl+Break, a closed console window, a logoff or a shutdown, while it lives; and
// the session's end that a logoff or a shutdown sends the program's windows, where it has
// no console. Once the session's end is answered the system may end the process at any
// moment: the window's end is done before the answer.
class ConsoleWatch : public EndRequests {
public:
    ConsoleWatch(QWidget *window, std::function<void()> endNow)
        : EndRequests(window)
    {
        {
            const std::lock_guard lock(watching);
            watch = this;
        }
        SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
        connect(qGuiApp, &QGuiApplication::commitDataRequest, this, [this, endNow = std::move(endNow)](QSessionManager &) {
            Request();
            endNow();
        });
    }

    // The system's own lock of its handlers is not taken while this one is held.
    ~ConsoleWatch() override
    {
        {
            const std::lock_guard lock(watching);
            watch = nullptr;
        }
        SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    }
};

BOOL WINAPI OnConsoleEvent(DWORD event)
{
    {
        const std::lock_guard lock(watching);
        if (!watch)
            return FALSE;
        // Dropped with the watch, should it go first.
        QMetaObject::invokeMethod(watch, [requests = watch] { requests->Request(); }, Qt::QueuedConnection);
    }
    // For all but Ctrl+C and Ctrl+Break the system ends the process once this returns: the
    // thread waits here while the program ends itself.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        Sleep(INFINITE);
    return TRUE;
}

} // namespace

void EndOnSystemRequest(QWidget *window, std::function<void()> endNow)
{
    new ConsoleWatch(window, std::move(endNow));
}
