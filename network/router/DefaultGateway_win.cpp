// SPDX-License-Identifier: MIT
#include "network/router/DefaultGateway.h"

#include <QNetworkInterface>

#include <optional>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

namespace {

bool hasNextHop(const SOCKADDR_INET &nextHop)
{
    return nextHop.si_family == AF_INET ? nextHop.Ipv4.sin_addr.s_addr != 0 : !IN6_IS_ADDR_UNSPECIFIED(&nextHop.Ipv6.sin6_addr);
}

// The route to everywhere through a router on a connected interface, of the lowest metric:
// the system adds the interface's metric to the route's.
std::optional<MIB_IPFORWARD_ROW2> defaultRoute(ADDRESS_FAMILY family)
{
    MIB_IPFORWARD_TABLE2 *table = nullptr;
    if (::GetIpForwardTable2(family, &table) != NO_ERROR)
        return std::nullopt;
    std::optional<MIB_IPFORWARD_ROW2> best;
    ULONG bestMetric = 0;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPFORWARD_ROW2 &route = table->Table[i];
        if (route.DestinationPrefix.PrefixLength != 0 || !hasNextHop(route.NextHop))
            continue;
        MIB_IPINTERFACE_ROW link {};
        link.Family = family;
        link.InterfaceLuid = route.InterfaceLuid;
        if (::GetIpInterfaceEntry(&link) != NO_ERROR || !link.Connected)
            continue;
        const ULONG metric = route.Metric + link.Metric;
        if (!best || metric < bestMetric) {
            best = route;
            bestMetric = metric;
        }
    }
    ::FreeMibTable(table);
    return best;
}

} // namespace

QHostAddress DefaultGateway()
{
    const std::optional<MIB_IPFORWARD_ROW2> route = defaultRoute(AF_INET);
    return route ? QHostAddress(reinterpret_cast<const sockaddr *>(&route->NextHop.Ipv4)) : QHostAddress();
}

QHostAddress DefaultGateway6()
{
    const std::optional<MIB_IPFORWARD_ROW2> route = defaultRoute(AF_INET6);
    if (!route)
        return {};
    QHostAddress gateway(reinterpret_cast<const sockaddr *>(&route->NextHop.Ipv6));
    gateway.setScopeId(QNetworkInterface::interfaceNameFromIndex(int(route->InterfaceIndex)));
    return gateway;
}
