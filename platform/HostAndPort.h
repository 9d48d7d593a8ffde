// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <optional>

// Where an attempt goes.
struct Endpoint {
    QString host;
    quint16 port = 0;
};

// A port number as typed: digits only (no sign, no blanks), 0 to 65535.
std::optional<quint16> PortNumber(const QString &text);

// Reads what the user typed as the host: "name", "192.168.1.20", "name:port",
// "[IPv6]:port", "[IPv6]" or a bare IPv6 address. A port given there is used for this
// attempt; otherwise defaultPort. Nothing when the port is not a number from 1 to 65535.
std::optional<Endpoint> ParseHostAndPort(const QString &typed, quint16 defaultPort);
