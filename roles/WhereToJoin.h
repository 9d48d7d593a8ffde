// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// The host's line of what a friend types into the host field: the IPv4 addresses, the
// computer's name on the LAN (when known), the IPv6 addresses, then the port.
QString WhereToJoinLine(const QStringList &ipv4, const QString &lanName, const QStringList &ipv6, quint16 port);
