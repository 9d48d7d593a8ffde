// SPDX-License-Identifier: MIT
// TCP_INFO_v0 and SIO_TCP_INFO come with Windows 10 1703.
#define NTDDI_VERSION 0x0A000003

#include "platform/NativeSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>

namespace {

// The Windows SDK's numbers, which mingw-w64's headers lack: the keep-alive timings of one
// socket and how long unacknowledged data is sent again, in seconds (Wine has neither).
constexpr int kTcpKeepIdle = 3;
constexpr int kTcpMaxRetransmitSeconds = 5;
constexpr int kTcpKeepCount = 16;
constexpr int kTcpKeepInterval = 17;

// Qt's network code starts Winsock too, but not necessarily before a socket is made here.
const struct WinsockUser {
    WinsockUser()
    {
        WSADATA data;
        ::WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUser() { ::WSACleanup(); }
} winsockUser;

void setNonBlocking(SOCKET socket)
{
    u_long on = 1;
    ::ioctlsocket(socket, FIONBIO, &on);
}

template<typename T>
int setOption(qintptr socket, int level, int name, const T &value)
{
    return ::setsockopt(SOCKET(socket), level, name, reinterpret_cast<const char *>(&value), sizeof value);
}

} // namespace

qintptr OpenStreamSocket(AddressFamily family)
{
    const SOCKET socket = ::WSASocketW(family == AddressFamily::IPv6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr,
                                       0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return kNoSocket;
    setNonBlocking(socket);
    return qintptr(socket);
}

// Windows binds a port again while connections of an earlier listener linger without being
// asked; SO_REUSEADDR would let a second listener take the port from the first.
void PrepareListener(qintptr socket, AddressFamily family)
{
    if (family == AddressFamily::IPv6)
        setOption(socket, IPPROTO_IPV6, IPV6_V6ONLY, DWORD(0));
}

bool BindAnyAddress(qintptr socket, AddressFamily family, quint16 port)
{
    if (family == AddressFamily::IPv6) {
        sockaddr_in6 address {};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(port);
        return ::bind(SOCKET(socket), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    }
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    return ::bind(SOCKET(socket), reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
}

bool StartListening(qintptr socket, int backlog)
{
    return ::listen(SOCKET(socket), backlog) == 0;
}

quint16 BoundPort(qintptr socket)
{
    sockaddr_storage bound {};
    int length = sizeof bound;
    if (::getsockname(SOCKET(socket), reinterpret_cast<sockaddr *>(&bound), &length) != 0)
        return 0;
    return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6 *>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in *>(&bound)->sin_port);
}

qintptr AcceptWaiting(qintptr listener, int &error)
{
    // A connection its client reset while it waited in the queue is nobody's fault: the next.
    SOCKET socket;
    int code = 0;
    do {
        socket = ::accept(SOCKET(listener), nullptr, nullptr);
        code = socket == INVALID_SOCKET ? ::WSAGetLastError() : 0;
    } while (code == WSAECONNRESET || code == WSAEINTR);
    if (socket == INVALID_SOCKET) {
        error = code == WSAEWOULDBLOCK ? 0 : code;
        return kNoSocket;
    }
    error = 0;
    ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    setNonBlocking(socket);
    return qintptr(socket);
}

void CloseSocket(qintptr socket)
{
    ::closesocket(SOCKET(socket));
}

int LastSocketError()
{
    return ::WSAGetLastError();
}

void SetKeepAlive(qintptr socket, int idleSeconds, int intervalSeconds, int count, int userTimeoutMs)
{
    setOption(socket, SOL_SOCKET, SO_KEEPALIVE, BOOL(TRUE));
    if (setOption(socket, IPPROTO_TCP, kTcpKeepIdle, DWORD(idleSeconds)) == 0) {
        setOption(socket, IPPROTO_TCP, kTcpKeepInterval, DWORD(intervalSeconds));
        setOption(socket, IPPROTO_TCP, kTcpKeepCount, DWORD(count));
    } else {
        // Wine knows only the older call, with both timings in one and the system's count.
        tcp_keepalive timings {1, ULONG(idleSeconds) * 1000, ULONG(intervalSeconds) * 1000};
        DWORD returned = 0;
        ::WSAIoctl(SOCKET(socket), SIO_KEEPALIVE_VALS, &timings, sizeof timings, nullptr, 0, &returned, nullptr, nullptr);
    }
    setOption(socket, IPPROTO_TCP, kTcpMaxRetransmitSeconds, DWORD((userTimeoutMs + 999) / 1000));
}

qintptr WatchConnection(qintptr socket)
{
    WSAPROTOCOL_INFOW shared {};
    if (::WSADuplicateSocketW(SOCKET(socket), ::GetCurrentProcessId(), &shared) != 0)
        return kNoSocket;
    const SOCKET watch = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &shared, 0,
                                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    return watch == INVALID_SOCKET ? kNoSocket : qintptr(watch);
}

// Wine has no SIO_TCP_INFO, and its reads show a reset as the end of the stream: there every
// end looks like a close in order.
bool EndedByReset(qintptr watch)
{
    DWORD version = 0;
    TCP_INFO_v0 info {};
    DWORD returned = 0;
    return ::WSAIoctl(SOCKET(watch), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned, nullptr, nullptr) == 0
        && info.State == TCPSTATE_CLOSED;
}

void ShutDownSending(qintptr socket)
{
    ::shutdown(SOCKET(socket), SD_SEND);
}
