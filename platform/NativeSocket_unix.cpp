// SPDX-License-Identifier: MIT
#include "platform/NativeSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

// Wraps Linux socket calls behind qintptr handles, each narrowed to an int descriptor at the call.
// A listener goes through OpenStreamSocket, PrepareListener, BindAnyAddress and StartListening in
// that order, and AcceptWaiting then empties its queue one connection per call. Nothing here keeps
// state: whoever receives a handle owns it and ends it with CloseSocket. PrepareListener and
// SetKeepAlive ignore options the system refuses.
qintptr OpenStreamSocket(AddressFamily family)
{
    const int fd = ::socket(family == AddressFamily::IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    return fd < 0 ? kNoSocket : fd;
}

void PrepareListener(qintptr socket, AddressFamily family)
{
    const int on = 1;
    const int off = 0;
    ::setsockopt(int(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Must come before binding: Linux refuses to change this option on a bound socket. With it
    // off, an IPv4 client shows up as an address like ::ffff:192.168.1.20.
    if (family == AddressFamily::IPv6)
        ::setsockopt(int(socket), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
}

bool BindAnyAddress(qintptr socket, AddressFamily family, quint16 port)
{
    if (family == AddressFamily::IPv6) {
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        return ::bind(int(socket), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return ::bind(int(socket), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

bool StartListening(qintptr socket, int backlog)
{
    return ::listen(int(socket), backlog) == 0;
}

quint16 BoundPort(qintptr socket)
{
    sockaddr_storage bound {};
    socklen_t length = sizeof bound;
    if (::getsockname(int(socket), reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        return 0;
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
}

qintptr AcceptWaiting(qintptr listener, int &error)
{
    int fd;
    // A connection its client reset while it waited in the queue is nobody's fault: the next.
    do
        fd = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    while (fd < 0 && (errno == EINTR || errno == ECONNABORTED));
    // An empty queue sets EAGAIN and gives error 0; too many open files gives EMFILE. After a
    // success errno is not looked at, since it may still hold an older failure.
    error = fd < 0 && errno != EAGAIN && errno != EWOULDBLOCK ? errno : 0;
    return fd < 0 ? kNoSocket : fd;
}

void CloseSocket(qintptr socket)
{
    ::close(int(socket));
}

int LastSocketError()
{
    // A later call that fails overwrites errno, so read this before any cleanup.
    return errno;
}

void SetKeepAlive(qintptr socket, int idleSeconds, int intervalSeconds, int count, int userTimeoutMs)
{
    const int fd = int(socket);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idleSeconds, sizeof idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &intervalSeconds, sizeof intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    const unsigned int userTimeout = unsigned(userTimeoutMs);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
}

qintptr WatchConnection(qintptr socket)
{
    // Both descriptors share one socket, so the connection stays until the duplicate is closed as
    // well; its holder must call CloseSocket.
    const int fd = ::fcntl(int(socket), F_DUPFD_CLOEXEC, 0);
    return fd < 0 ? kNoSocket : fd;
}

bool EndedByReset(qintptr watch)
{
    tcp_info info {};
    socklen_t length = sizeof info;
    if (::getsockopt(int(watch), IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return false;
    // A reset moves the socket straight to TCP_CLOSE, while a peer's close in order leaves it in
    // CLOSE_WAIT until this side ends its own sending.
    return info.tcpi_state == TCP_CLOSE;
}

void ShutDownSending(qintptr socket)
{
    ::shutdown(int(socket), SHUT_WR);
}
