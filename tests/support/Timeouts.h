// SPDX-License-Identifier: MIT
#pragma once

// How long a test waits for something that must happen: only a guard against a hang, as a
// step of milliseconds alone takes seconds under the sanitizers on busy cores.
constexpr int kTimeout = 30000;
// A failing lookup may wait for the resolver's own time-outs.
constexpr int kLookupTimeout = 60000;
// How long a test watches for something that must not happen.
constexpr int kQuiet = 400;

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

// Runs the event loop until done() holds or the time is up, handling each event as it comes
// instead of polling: what a measurement times is not held back by a poll's sleep.
template <typename Done>
bool waitPromptly(Done done, int timeout = kTimeout)
{
    const QDeadlineTimer deadline(timeout);
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(timeout);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return done();
}
