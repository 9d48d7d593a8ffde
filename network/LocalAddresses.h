// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QStringList>

// The addresses a friend can reach this computer at: those of interfaces that are up and
// not loopback; of IPv6 only global and unique-local ones, as a friend could not use a
// link-local one without naming the interface.
struct LocalAddressList {
    QStringList ipv4;
    QStringList ipv6;
};
LocalAddressList LocalAddresses();

// Whether an address of an interface is one to give a friend.
bool OfferedToFriends(const QHostAddress &address);

// This computer's global IPv6 address on that interface to give out on the internet: a
// stable one where there is one, a temporary (privacy) one otherwise, never one that is
// deprecated; null when there is none.
QHostAddress InternetAddress6(const QString &interfaceName);
