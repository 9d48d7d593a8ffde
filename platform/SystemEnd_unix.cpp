// SPDX-License-Identifier: MIT
#include "platform/SystemEnd.h"

#include <QSocketNotifier>
#include <QWidget>

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr std::array kEndSignals {SIGTERM, SIGINT, SIGHUP};

// The signal handler writes a byte into the first socket, the event loop reads the second.
// Made once, and open for the program's whole life: a signal may arrive as a watch goes.
std::array<int, 2> wake {-1, -1};

bool MakeWake()
{
    if (wake[0] >= 0)
        return true;
    int sockets[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0)
        return false;
    for (const int socket : sockets) {
        ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
        ::fcntl(socket, F_SETFD, FD_CLOEXEC);
    }
    wake = {sockets[0], sockets[1]};
    return true;
}

void DrainWake()
{
    char bytes[64];
    while (::read(wake[1], bytes, sizeof bytes) > 0) {
    }
}

// All a signal handler may safely do. With the socket full, a request waits there already.
void NoteSignal(int)
{
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake[0], &byte, 1);
    errno = saved;
}

// While it lives, the end signals are noted; as it goes they do what they did before, unless
// the program is ending: then they are noted until it has ended, so that a second one cuts
// nothing short. A signal ignored from the start stays ignored, as `nohup` asks.
class SignalWatch : public EndRequests {
public:
    explicit SignalWatch(QWidget *window)
        : EndRequests(window)
        , m_notifier(wake[1], QSocketNotifier::Read)
    {
        // A request noted for a watch that went before is not this window's.
        DrainWake();
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] {
            DrainWake();
            Request();
        });
        struct sigaction noting {};
        noting.sa_handler = NoteSignal;
        sigemptyset(&noting.sa_mask);
        noting.sa_flags = SA_RESTART;
        for (size_t n = 0; n < kEndSignals.size(); ++n) {
            ::sigaction(kEndSignals[n], nullptr, &m_before[n]);
            m_noting[n] = m_before[n].sa_handler != SIG_IGN && ::sigaction(kEndSignals[n], &noting, nullptr) == 0;
        }
    }

    ~SignalWatch() override
    {
        if (Requested())
            return;
        for (size_t n = 0; n < kEndSignals.size(); ++n) {
            if (m_noting[n])
                ::sigaction(kEndSignals[n], &m_before[n], nullptr);
        }
    }

private:
    QSocketNotifier m_notifier;
    std::array<struct sigaction, kEndSignals.size()> m_before {};
    std::array<bool, kEndSignals.size()> m_noting {};
};

} // namespace

// A signal's request leaves the program the time to end by itself.
void EndOnSystemRequest(QWidget *window, std::function<void()>)
{
    if (MakeWake())
        new SignalWatch(window);
}
