// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSocket>
#include <QHostInfo>
#include <QString>

// Error number the client socket reports when it is opened without a host.
inline constexpr int kNoAddressError = 1110;

// "Asynchronous socket error <code>"
QString AsyncSocketErrorText(int code);

// "Windows socket error: <description> (<code>), on API '<api>'". The description is the
// system's text for the number (the resolver's for a negative one) without trailing
// blanks and full stops.
QString SocketErrorText(int code, const QString &api);

// The system's error number behind a Qt socket error. Never 0.
int ErrorNumberOf(QAbstractSocket::SocketError error);

// The resolver's code behind a failed host lookup. Never 0.
int ResolverCodeOf(QHostInfo::HostInfoError error);
