// SPDX-License-Identifier: MIT
#include "network/lan/AvahiEventLoop.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/time.h>

#include <algorithm>
#include <limits>

// Turns socket readiness and timer expiry in Qt into calls to the callbacks Avahi registers. The
// constructor at the end fills a table of plain functions, through which Avahi creates, updates
// and frees its watches and timeouts. Notifiers and timers are members of those objects, so
// freeing one ends its connections too.
struct AvahiWatch {
    AvahiWatch(int fd, AvahiWatchCallback callback, void *userdata)
        : fd(fd), callback(callback), userdata(userdata)
        , read(fd, QSocketNotifier::Read), write(fd, QSocketNotifier::Write)
    {
    }

    int fd;
    AvahiWatchCallback callback;
    void *userdata;
    AvahiWatchEvent happened = AvahiWatchEvent(0);
    QSocketNotifier read;
    QSocketNotifier write;
};

struct AvahiTimeout {
    AvahiTimeout(AvahiTimeoutCallback callback, void *userdata) : callback(callback), userdata(userdata) {}

    AvahiTimeoutCallback callback;
    void *userdata;
    QTimer timer;
};

// A watch or timeout may be freed from inside its own callback, so nothing of it is touched
// once the callback has run.
namespace {

void notify(AvahiWatch *watch, AvahiWatchEvent event)
{
    // Stored before the call, because the callback may ask for it through watchGetEvents and may
    // free the watch.
    watch->happened = event;
    watch->callback(watch, watch->fd, event, watch->userdata);
}

void watchUpdate(AvahiWatch *watch, AvahiWatchEvent events)
{
    watch->read.setEnabled(events & AVAHI_WATCH_IN);
    watch->write.setEnabled(events & AVAHI_WATCH_OUT);
}

AvahiWatch *watchNew(const AvahiPoll *, int fd, AvahiWatchEvent events, AvahiWatchCallback callback, void *userdata)
{
    auto *watch = new AvahiWatch(fd, callback, userdata);
    QObject::connect(&watch->read, &QSocketNotifier::activated, [watch] { notify(watch, AVAHI_WATCH_IN); });
    QObject::connect(&watch->write, &QSocketNotifier::activated, [watch] { notify(watch, AVAHI_WATCH_OUT); });
    // Notifiers start out enabled, so the direction not asked for is switched off here; otherwise
    // a writable socket would keep firing.
    watchUpdate(watch, events);
    return watch;
}

AvahiWatchEvent watchGetEvents(AvahiWatch *watch)
{
    return watch->happened;
}

void watchFree(AvahiWatch *watch)
{
    delete watch;
}

void timeoutUpdate(AvahiTimeout *timeout, const struct timeval *when)
{
    // Null disarms the timeout but keeps it for a later update.
    if (!when) {
        timeout->timer.stop();
        return;
    }
    // Avahi gives an absolute time on the real-time clock.
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // The microsecond part may be negative: from 2.9 s to 5.1 s gives 3000 - 800 = 2200 ms.
    const qint64 ms = (qint64(when->tv_sec) - now.tv_sec) * 1000 + (qint64(when->tv_usec) - now.tv_usec) / 1000;
    // A time already past becomes 0 and fires on the next pass of the event loop; one too far off
    // is capped at what an int holds.
    timeout->timer.start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
}

AvahiTimeout *timeoutNew(const AvahiPoll *, const struct timeval *when, AvahiTimeoutCallback callback, void *userdata)
{
    auto *timeout = new AvahiTimeout(callback, userdata);
    timeout->timer.setSingleShot(true);
    QObject::connect(&timeout->timer, &QTimer::timeout, [timeout] { timeout->callback(timeout, timeout->userdata); });
    timeoutUpdate(timeout, when);
    return timeout;
}

void timeoutFree(AvahiTimeout *timeout)
{
    delete timeout;
}

} // namespace

// The initializers are positional, so their order has to match the fields of AvahiPoll.
AvahiEventLoop::AvahiEventLoop()
    : m_api{this, watchNew, watchUpdate, watchGetEvents, watchFree, timeoutNew, timeoutUpdate, timeoutFree}
{
}
