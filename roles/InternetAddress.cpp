// SPDX-License-Identifier: MIT
#include "roles/InternetAddress.h"

#include "app/Unit1.h"
#include "network/page/WebGuest.h"
#include "network/router/Pinhole.h"
#include "network/router/PortMapping.h"
#include "roles/WhereToJoin.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

// "This network", loopback, link-local, multicast and reserved: a router reports such an
// address when it has no connection to the internet itself.
constexpr std::array kNoInternet {"0.0.0.0/8", "127.0.0.0/8", "169.254.0.0/16", "224.0.0.0/4", "240.0.0.0/4"};
// Private ranges and the providers' shared range (carrier-grade NAT): a friend on the
// internet cannot reach such an address, but this computer can reach the friend's.
constexpr std::array kShared {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "100.64.0.0/10"};

bool InAny(const QHostAddress &address, std::span<const char *const> subnets)
{
    return std::any_of(subnets.begin(), subnets.end(), [&](const char *subnet) {
        return address.isInSubnet(QHostAddress::parseSubnet(QString::fromLatin1(subnet)));
    });
}

} // namespace

bool ReachableFromInternet(const QHostAddress &external)
{
    return !external.isNull() && !InAny(external, kNoInternet) && !InAny(external, kShared);
}

QString InternetAddressLine(const QHostAddress &external, quint16 port, quint16 webPort)
{
    const QString prefix = QStringLiteral("Adres w internecie: ");
    if (external.isNull())
        return prefix + QStringLiteral("niedostępny (router nie otworzył portu)");
    if (InAny(external, kNoInternet))
        return prefix + QStringLiteral("niedostępny (router nie ma adresu w internecie)");
    if (InAny(external, kShared))
        return prefix
            + QStringLiteral("%1 jest współdzielony przez dostawcę i nieosiągalny z internetu; niech grę założy drugi Gracz")
                  .arg(external.toString());
    const QString line = prefix + QStringLiteral("%1 (port %2)").arg(external.toString()).arg(port);
    return webPort ? line + QStringLiteral("; w przeglądarce: ") + BrowserLink(external.toString(), webPort) : line;
}

QString InternetAddress6Line(const QHostAddress &address, quint16 port, quint16 webPort, bool noAddress)
{
    const QString prefix = QStringLiteral("Adres w internecie (IPv6): ");
    if (noAddress)
        return prefix + QStringLiteral("niedostępny (ten komputer nie ma adresu IPv6 w internecie)");
    if (address.isNull())
        return prefix + QStringLiteral("niedostępny (router nie otworzył portu)");
    const QString line = prefix + QStringLiteral("[%1] (port %2)").arg(address.toString()).arg(port);
    return webPort ? line + QStringLiteral("; w przeglądarce: ") + BrowserLink(address.toString(), webPort) : line;
}

void TForm1::OpenInternetPort()
{
    if (!InternetPortMapping)
        return;
    if (!m_portMapping) {
        m_portMapping = new PortMapping(this);
        connect(m_portMapping, &PortMapping::opened, this, &TForm1::ShowInternetAddress);
        m_pinhole = new Pinhole(this);
        connect(m_pinhole, &Pinhole::opened, this, &TForm1::ShowInternetAddress6);
        connect(m_pinhole, &Pinhole::foundNoAddress, this, [this] {
            if (WaitingForGuest())
                AppendStatus(InternetAddress6Line({}, 0, 0, true));
        });
    }
    // Routers as shipped forward only ports from 1024 up: below that the host also listens
    // on a high port, the game's own plus 30000 where it is free (30030 for 30), and the
    // router forwards that one. A pinhole needs no forwarding: the game's own port is asked
    // for first, and the high one where the router refuses it.
    const quint16 own = ServerSocket1->Port;
    const quint16 port = own >= 1024 ? own : ServerSocket1->ListenAlsoOn(own + 30000);
    m_pinhole->Open(own, port == own ? 0 : port);
    if (port)
        m_portMapping->Open(port);
    else
        ShowInternetAddress({}, 0);
}

QList<RouterMapping *> TForm1::InternetPortMappings() const
{
    QList<RouterMapping *> mappings;
    for (RouterMapping *mapping : std::initializer_list<RouterMapping *> {m_portMapping, m_webPortMapping, m_pinhole, m_webPinhole}) {
        if (mapping)
            mappings.append(mapping);
    }
    return mappings;
}

void TForm1::CloseInternetPort()
{
    for (RouterMapping *mapping : InternetPortMappings())
        mapping->Close();
}

// As the window goes, the router is given one wait for the game's and the page's mappings
// and pinholes together, not one after the other.
void TForm1::RemoveInternetPorts()
{
    RouterMapping::CloseAll(InternetPortMappings(), QDeadlineTimer(RouterMapping::kRemovalMilliseconds));
}

// The router's lines belong among the host's waiting lines: once a guest joined, a late
// result is dropped rather than written into the game.
bool TForm1::WaitingForGuest() const
{
    return ServerSocket1->Active() && ServerSocket1->ActiveConnections() == 0;
}

// Where the game is reachable and the page is served, the router is asked for the page's
// port too, and the line waits for its answer to give the link as well.
void TForm1::ShowInternetAddress(const QHostAddress &external, quint16 port)
{
    if (!WaitingForGuest())
        return;
    // A guest from the internet joins this port, and asks the page's port about it.
    if (!external.isNull())
        ServerSocket1->ForwardedPorts.append(port);
    if (!WebGuest1->Active() || !ReachableFromInternet(external)) {
        AppendStatus(InternetAddressLine(external, port));
        return;
    }
    if (!m_webPortMapping)
        m_webPortMapping = new PortMapping(this);
    m_webPortMapping->disconnect(this);
    connect(m_webPortMapping, &PortMapping::opened, this, [this, external, port](const QHostAddress &webExternal, quint16 webPort) {
        if (WaitingForGuest())
            AppendStatus(InternetAddressLine(external, port, webExternal == external ? webPort : 0));
    });
    m_webPortMapping->Open(WebGuest1->Port);
}

// As the IPv4 line: dropped once a guest joined, and with the page's link where the router
// opened the page's port too.
void TForm1::ShowInternetAddress6(const QHostAddress &address, quint16 port)
{
    if (!WaitingForGuest())
        return;
    if (!address.isNull())
        ServerSocket1->ForwardedPorts.append(port);
    if (!WebGuest1->Active() || address.isNull()) {
        AppendStatus(InternetAddress6Line(address, port));
        return;
    }
    if (!m_webPinhole)
        m_webPinhole = new Pinhole(this);
    m_webPinhole->disconnect(this);
    const auto show = [this, address, port](const QHostAddress &webAddress, quint16 webPort) {
        if (WaitingForGuest())
            AppendStatus(InternetAddress6Line(address, port, webAddress == address ? webPort : 0));
    };
    connect(m_webPinhole, &Pinhole::opened, this, show);
    connect(m_webPinhole, &Pinhole::foundNoAddress, this, [show] { show({}, 0); });
    m_webPinhole->Open(WebGuest1->Port);
}
