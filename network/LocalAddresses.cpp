// SPDX-License-Identifier: MIT
#include "network/LocalAddresses.h"

#include <QDeadlineTimer>
#include <QNetworkInterface>

bool OfferedToFriends(const QHostAddress &address)
{
    if (address.isLoopback() || address.isLinkLocal() || address.isMulticast() || address.isNull())
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return true;
    return address.isGlobal() || address.isUniqueLocalUnicast();
}

LocalAddressList LocalAddresses()
{
    LocalAddressList found;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (!OfferedToFriends(address))
                continue;
            QStringList &list = address.protocol() == QAbstractSocket::IPv4Protocol ? found.ipv4 : found.ipv6;
            const QString text = address.toString();
            // An address found on two interfaces is listed once, at its first place.
            if (!list.contains(text))
                list << text;
        }
    }
    return found;
}

QHostAddress InternetAddress6(const QString &interfaceName)
{
    QHostAddress temporary;
    // An unknown interface name yields no entries, so the result is a null address.
    for (const QNetworkAddressEntry &entry : QNetworkInterface::interfaceFromName(interfaceName).addressEntries()) {
        const QHostAddress address = entry.ip();
        // Qt's isGlobal() also accepts unique-local addresses, which the internet does not route,
        // so they are ruled out separately. An expired preferred lifetime marks a deprecated
        // address.
        if (address.protocol() != QAbstractSocket::IPv6Protocol || !address.isGlobal() || address.isUniqueLocalUnicast()
            || entry.preferredLifetime().hasExpired())
            continue;
        // The first stable address wins even when a temporary one was listed before it; the
        // temporary one is returned only after every entry was looked at.
        if (!entry.isTemporary())
            return address;
        if (temporary.isNull())
            temporary = address;
    }
    return temporary;
}
