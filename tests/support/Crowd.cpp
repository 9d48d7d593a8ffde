// SPDX-License-Identifier: MIT
#include "support/Crowd.h"

#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kThreads = 8;

sockaddr_in addressOf(const QByteArray &address, quint16 port)
{
    sockaddr_in in {};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    ::inet_pton(AF_INET, address.constData(), &in.sin_addr);
    return in;
}

} // namespace

int ConnectFrom(const QByteArray &from, const QByteArray &to, quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in local = addressOf(from, 0);
    const sockaddr_in remote = addressOf(to, port);
    const timeval limit {5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0
        || ::connect(fd, reinterpret_cast<const sockaddr *>(&remote), sizeof remote) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Crowd::Crowd(const QByteArray &prefix, int first, int count, const Attack &attack)
    : m_attack(attack)
{
    std::vector<QList<QByteArray>> shares(kThreads);
    for (int n = 0; n < count; ++n)
        shares[n % kThreads].append(prefix + QByteArray::number(first + n));
    for (int thread = 0; thread < kThreads; ++thread)
        m_threads.emplace_back([this, share = shares[thread]] { run(share); });
}

Crowd::~Crowd()
{
    m_stop = true;
    for (std::thread &thread : m_threads)
        thread.join();
}

void Crowd::run(QList<QByteArray> addresses)
{
    struct Held {
        int fd;
        QByteArray answer;
    };
    std::vector<Held> held;
    std::vector<pollfd> polled;
    const qsizetype most = m_attack.heldPerAddress * addresses.size();
    for (qsizetype next = 0; !m_stop && !addresses.isEmpty();) {
        while (qsizetype(held.size()) < most && !m_stop) {
            const int fd = ConnectFrom(addresses[next++ % addresses.size()], m_attack.to, m_attack.port);
            if (fd < 0)
                continue;
            ::send(fd, m_attack.request.constData(), size_t(m_attack.request.size()), MSG_NOSIGNAL);
            held.push_back({fd, {}});
            ++m_opened;
        }
        polled.clear();
        for (const Held &h : held)
            polled.push_back({h.fd, POLLIN, 0});
        ::poll(polled.data(), polled.size(), 50);
        for (size_t n = 0; n < polled.size(); ++n) {
            if (!(polled[n].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[16384];
            const ssize_t got = ::recv(held[n].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                held[n].answer.append(buffer, got);
            if (got == 0 || (got < 0 && errno != EAGAIN) || held[n].answer.contains("</html>")) {
                ::close(held[n].fd);
                held[n].fd = -1;
            }
        }
        std::erase_if(held, [](const Held &h) { return h.fd < 0; });
    }
    for (const Held &h : held)
        ::close(h.fd);
}
