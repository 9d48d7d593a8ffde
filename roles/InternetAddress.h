// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QString>

// The host's status line about its address on the internet: the router's external address
// and port, or why there is none to give out. A null address: the router opened nothing.
// webPort: the page's port the router forwards too, 0 for none.
QString InternetAddressLine(const QHostAddress &external, quint16 port, quint16 webPort = 0);
// Whether a friend on the internet reaches this router's external address.
bool ReachableFromInternet(const QHostAddress &external);
// The host's status line about its IPv6 address on the internet: the address and port the
// router's firewall lets through, or why there is none. A null address: the router opened
// nothing; noAddress: this computer has no global IPv6 address to open anything for.
QString InternetAddress6Line(const QHostAddress &address, quint16 port, quint16 webPort = 0, bool noAddress = false);
