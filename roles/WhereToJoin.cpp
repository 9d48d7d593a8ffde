// SPDX-License-Identifier: MIT
#include "roles/WhereToJoin.h"

#include <QHostAddress>

namespace {

// The order is a rule: LanBrowserLink takes the first entry, so an IPv4 address wins over the LAN
// name, and the name over IPv6. An unknown name adds no blank entry.
QStringList Places(const QStringList &ipv4, const QString &lanName, const QStringList &ipv6)
{
    QStringList places = ipv4;
    if (!lanName.isEmpty())
        places << lanName;
    return places << ipv6;
}

} // namespace

QString WhereToJoinLine(const QStringList &ipv4, const QString &lanName, const QStringList &ipv6, quint16 port)
{
    const QStringList places = Places(ipv4, lanName, ipv6);
    const QString where = places.isEmpty() ? QStringLiteral("brak sieci") : places.join(QStringLiteral(", "));
    return QStringLiteral("Adresy tego komputera: %1 (port %2)").arg(where).arg(port);
}

QString BrowserLink(const QString &host, quint16 webPort)
{
    const bool ipv6 = QHostAddress(host).protocol() == QAbstractSocket::IPv6Protocol;
    return QStringLiteral("http://%1:%2/").arg(ipv6 ? QLatin1Char('[') + host + QLatin1Char(']') : host).arg(webPort);
}

QString LanBrowserLink(const QStringList &ipv4, const QString &lanName, const QStringList &ipv6, quint16 webPort)
{
    const QStringList places = Places(ipv4, lanName, ipv6);
    // constFirst() needs a non-empty list; without a network the link works on this computer
    // alone.
    return BrowserLink(places.isEmpty() ? QStringLiteral("localhost") : places.constFirst(), webPort);
}

QString BrowserLine(const QString &link, quint16 webPort, WebPortState state)
{
    const QString prefix = QStringLiteral("W przeglądarce: ");
    switch (state) {
    case WebPortState::Taken: return prefix + QStringLiteral("niedostępne (port %1 zajęty)").arg(webPort);
    case WebPortState::Refused: return prefix + QStringLiteral("niedostępne (port %1 niedozwolony)").arg(webPort);
    // The one state that goes on to show the link; the other two return a reason and ignore it.
    case WebPortState::Open: break;
    }
    return prefix + link;
}
