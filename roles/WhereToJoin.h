// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The host's line of what a friend types into the host field: the IPv4 addresses, the
// computer's name on the LAN (when known), the IPv6 addresses, then the port.
QString WhereToJoinLine(const QStringList &ipv4, const QString &lanName, const QStringList &ipv6, quint16 port);
// The link to give a friend without the program: the page at the first place of the line
// above.
QString LanBrowserLink(const QStringList &ipv4, const QString &lanName, const QStringList &ipv6, quint16 webPort);
// The host's line of that link, or why there is none.
enum class WebPortState { Open, Taken, Refused };
QString BrowserLine(const QString &link, quint16 webPort, WebPortState state);
// The page's address on a host: an address or a name.
QString BrowserLink(const QString &host, quint16 webPort);
