// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// The system's socket calls that the components make beside Qt's own. A socket is named by
// its handle as Qt takes it (QTcpSocket::setSocketDescriptor, QSocketNotifier); failed calls
// leave their number for LastSocketError().
inline constexpr qintptr kNoSocket = -1;

enum class AddressFamily { IPv6, IPv4 };

// A TCP socket that does not block and that no program started from this one inherits;
// kNoSocket when the system makes none.
qintptr OpenStreamSocket(AddressFamily family);
// Readies a socket to listen on every address: an IPv6 one takes IPv4 too, and the port
// can be bound again while connections of an earlier listener on it linger.
void PrepareListener(qintptr socket, AddressFamily family);
bool BindAnyAddress(qintptr socket, AddressFamily family, quint16 port);
bool StartListening(qintptr socket, int backlog);
// The port a socket is bound to; 0 when the system does not tell.
quint16 BoundPort(qintptr socket);
// A connection waiting on a listener, made like OpenStreamSocket's; kNoSocket when none
// waits (error 0) or accepting failed (error the system's number).
qintptr AcceptWaiting(qintptr listener, int &error);
void CloseSocket(qintptr socket);
// The number of the last socket call of this thread that failed.
int LastSocketError();

// Keep-alive probes after idleSeconds without traffic, every intervalSeconds, count of
// them; unacknowledged data gives up after userTimeoutMs.
void SetKeepAlive(qintptr socket, int idleSeconds, int intervalSeconds, int count, int userTimeoutMs);
// A second handle to a connected socket that keeps the connection known to the system after
// Qt has closed its own; kNoSocket when there is none.
qintptr WatchConnection(qintptr socket);
// Whether the connection behind a watch handle ended by a reset rather than a close in
// order; false when the system does not tell.
bool EndedByReset(qintptr watch);
// Sends nothing more: the peer reads the end of the stream after what was sent.
void ShutDownSending(qintptr socket);
