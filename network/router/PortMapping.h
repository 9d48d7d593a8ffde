// SPDX-License-Identifier: MIT
#pragma once

#include "network/router/RouterExchange.h"
#include "network/router/RouterMapping.h"

#include <QHostAddress>

#include <optional>

// Asks the home router to forward a TCP port from the internet to this computer: through
// UPnP-IGD, or through NAT-PMP where UPnP finds no gateway. It talks only to the default
// gateway.
class PortMapping : public RouterMapping {
    Q_OBJECT

public:
    // Asks for leases of leaseSeconds.
    explicit PortMapping(QObject *parent = nullptr, quint32 leaseSeconds = kLeaseSeconds);
    // Removes an open mapping, waiting kRemovalMilliseconds at most.
    ~PortMapping() override;

signals:
    // The router's external address and the port it forwards, or a null address and 0
    // when the router opened nothing.
    void opened(const QHostAddress &external, quint16 port);

private:
    enum class Via { Upnp, NatPmp };

    void Search() override;
    void Renew() override;
    void Remove() override;
    bool TryNext() override;
    void ReportNothing() override;
    void StopExchanges() override;
    void Describe(const QUrl &description);
    void AskUpnpAddress();
    void MapByUpnp(quint32 lease);
    void ReadUpnpLease(quint32 asked);
    void UseNatPmp();
    void MapByNatPmpAddress();
    void MapByNatPmp();
    void Granted(quint32 lease);
    HttpExchange *Soap(const QByteArray &action, const QByteArray &arguments);
    QByteArray MappingKey() const;

    // NAT-PMP's address request that goes with the search.
    QObject *m_probe = nullptr;
    // NAT-PMP's answer to the address request, once it came; empty when refused.
    std::optional<QByteArray> m_natPmpAddress;

    QHostAddress m_gateway;
    Via m_via = Via::Upnp;
    UpnpService m_service;
    QHostAddress m_lanAddress;
    QHostAddress m_external;
    quint16 m_externalPort = 0;
    // The router may hold a mapping of ours through UPnP, through NAT-PMP: it was asked
    // for one, whether or not it answered. Each is removed through its own protocol.
    bool m_mappedByUpnp = false;
    bool m_mappedByNatPmp = false;
};
