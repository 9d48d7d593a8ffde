// SPDX-License-Identifier: MIT
#pragma once

#include <avahi-common/watch.h>

// Avahi's main-loop interface served by Qt's event loop: a watch is a QSocketNotifier per
// direction, a timeout a single-shot QTimer. Avahi's callbacks run from the event loop of
// the thread that uses it, the discovery's own, so the window never waits on the daemon.
class AvahiEventLoop {
public:
    AvahiEventLoop();
    AvahiEventLoop(const AvahiEventLoop &) = delete;
    AvahiEventLoop &operator=(const AvahiEventLoop &) = delete;

    const AvahiPoll *Api() const { return &m_api; }

private:
    AvahiPoll m_api;
};
