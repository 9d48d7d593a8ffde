// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSocket>
#include <QHostInfo>
#include <QString>

// Error number the client socket reports when it is opened without a host.
inline constexpr int kNoAddressError = 1110;

// "Asynchronous socket error <code>"
QString AsyncSocketErrorText(int code);

// "Windows socket error: <description> (<code>), on API '<api>'". The description is
// SystemErrorDescription's without trailing blanks and full stops.
QString SocketErrorText(int code, const QString &api);

// The numbers are the platform's own: errno's and the resolver's (negative) on Linux,
// Winsock's on Windows.

// The system's text for an error number.
QString SystemErrorDescription(int code);

// The system's error number behind a Qt socket error. Never 0.
int ErrorNumberOf(QAbstractSocket::SocketError error);

// The resolver's code behind a failed host lookup. Never 0.
int ResolverCodeOf(QHostInfo::HostInfoError error);

// The number a send on a connection that is no longer open fails with.
int SendOnClosedError();
