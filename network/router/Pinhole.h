// SPDX-License-Identifier: MIT
#pragma once

#include "network/router/RouterExchange.h"
#include "network/router/RouterMapping.h"

#include <QHostAddress>

// Asks the home router to let connections from the internet through its IPv6 firewall to a
// TCP port of this computer's global address: through UPnP-IGD 2 (WANIPv6FirewallControl),
// or through PCP (a MAP request) where UPnP opens nothing. The router is found as for
// PortMapping; every request goes to the IPv6 default gateway from this computer's own
// address, and only for that address.
class Pinhole : public RouterMapping {
    Q_OBJECT

public:
    explicit Pinhole(QObject *parent = nullptr, quint32 leaseSeconds = kLeaseSeconds);
    // Removes an open pinhole, waiting kRemovalMilliseconds at most.
    ~Pinhole() override;

    using RouterMapping::Open;
    // Asks for port, and where the router opens nothing for it, for fallback instead.
    void Open(quint16 port, quint16 fallback);

signals:
    // The address and port a friend on the internet reaches, or a null address and 0 when
    // the router opened nothing.
    void opened(const QHostAddress &address, quint16 port);
    // This computer has no global IPv6 address towards an IPv6 gateway: nothing was asked.
    void foundNoAddress();

private:
    enum class Via { Upnp, Pcp };

    void Search() override;
    void Renew() override;
    void Remove() override;
    bool TryNext() override;
    void ReportNothing() override;
    void Describe(const QUrl &description);
    void AddByUpnp();
    void UpdateByUpnp();
    void UsePcp();
    void MapByPcp();
    QByteArray PcpRequest(quint32 lifetime) const;
    HttpExchange *Soap(const QByteArray &action, const QByteArray &arguments);
    void Granted(quint32 lease, const QHostAddress &address, quint16 port);

    QHostAddress m_gateway;
    QHostAddress m_gateway6;
    QHostAddress m_address;
    bool m_noAddress = false;
    quint16 m_fallback = 0;
    Via m_via = Via::Upnp;
    UpnpService m_service;
    // What the router holds, to be removed through the protocol that made it: the pinhole
    // UPnP named, a PCP mapping asked for with this nonce (whether or not it answered).
    QByteArray m_pinholeId;
    QByteArray m_pcpNonce;
    bool m_mappedByPcp = false;
};
