// SPDX-License-Identifier: MIT
#include "network/router/DefaultGateway.h"

#include <QByteArray>
#include <QHash>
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

// The interface metric of each interface that is up, by its LUID. From the adapters' list,
// which Wine also gives, where it has no GetIpInterfaceEntry.
QHash<quint64, ULONG> upInterfaceMetrics(ADDRESS_FAMILY family)
{
    constexpr ULONG kFlags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    QByteArray buffer;
    ULONG size = 16 * 1024;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the calls.
    for (int attempt = 0; attempt < 3 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(qsizetype(size));
        result = ::GetAdaptersAddresses(family, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
    }
    QHash<quint64, ULONG> metrics;
    if (result != NO_ERROR)
        return metrics;
    for (auto *adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES *>(buffer.constData()); adapter; adapter = adapter->Next) {
        if (adapter->OperStatus == IfOperStatusUp)
            metrics.insert(adapter->Luid.Value, family == AF_INET ? adapter->Ipv4Metric : adapter->Ipv6Metric);
    }
    return metrics;
}

// The route to everywhere through a router on an interface that is up, of the lowest
// metric: the system adds the interface's metric to the route's.
std::optional<MIB_IPFORWARD_ROW2> defaultRoute(ADDRESS_FAMILY family)
{
    MIB_IPFORWARD_TABLE2 *table = nullptr;
    if (::GetIpForwardTable2(family, &table) != NO_ERROR)
        return std::nullopt;
    const QHash<quint64, ULONG> interfaceMetrics = upInterfaceMetrics(family);
    std::optional<MIB_IPFORWARD_ROW2> best;
    ULONG bestMetric = 0;
    for (ULONG i = 0; i < table->NumEntries; ++i) {
        const MIB_IPFORWARD_ROW2 &route = table->Table[i];
        const auto link = interfaceMetrics.constFind(route.InterfaceLuid.Value);
        if (route.DestinationPrefix.PrefixLength != 0 || !hasNextHop(route.NextHop) || link == interfaceMetrics.cend())
            continue;
        const ULONG metric = route.Metric + *link;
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
