// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <optional>

class HttpExchange;
class RouterExchange;

// Asks the home router to forward a TCP port from the internet to this computer: through
// UPnP-IGD, or through NAT-PMP where UPnP finds no gateway. Everything runs on the owner's
// thread, talks only to the default gateway and is bounded in time and in bytes (see
// RouterExchange.h). The mapping's lease is renewed at half of what the router granted, so
// a crash leaves the port open for one lease at most.
class PortMapping : public QObject {
    Q_OBJECT

public:
    static constexpr int kLeaseSeconds = 3600;
    // How long one Open may take in all before it reports that nothing was opened.
    static constexpr int kSearchMilliseconds = 8000;
    // How long the destructor may wait for the router to remove the mapping: a program
    // whose window closes has ended within 1.5 s, whatever the router does.
    static constexpr int kRemovalMilliseconds = 1400;

    // Closes each and waits until the router removed their mappings, for all of them
    // together until the deadline at most.
    static void CloseAll(const QList<PortMapping *> &mappings, const QDeadlineTimer &deadline);

    // Asks for leases of leaseSeconds.
    explicit PortMapping(QObject *parent = nullptr, quint32 leaseSeconds = kLeaseSeconds);
    // Removes an open mapping, waiting kRemovalMilliseconds at most.
    ~PortMapping() override;

    void Open(quint16 port);
    // Removes the mapping; an Open still under way reports nothing.
    void Close();

signals:
    // The router's external address and the port it forwards, or a null address and 0
    // when the router opened nothing.
    void Opened(const QHostAddress &external, quint16 port);

private:
    enum class Via { Upnp, NatPmp };

    void Search();
    void Describe(const QUrl &description);
    bool FindControl(const QByteArray &description, const QUrl &location);
    void AskUpnpAddress();
    void MapByUpnp(quint32 lease);
    void ReadUpnpLease(quint32 asked);
    void UseNatPmp();
    void MapByNatPmpAddress();
    void MapByNatPmp();
    void Mapped(quint32 lease);
    void Failed();
    void GiveUp();
    void ScheduleRenewal();
    void Remove();
    void Removed(RouterExchange *removal);
    HttpExchange *Soap(const QByteArray &action, const QByteArray &arguments);
    QByteArray MappingKey() const;
    void StopExchanges();
    void Start(QObject *exchange);
    void Drop(QObject *&exchange);

    const quint32 m_askedLease;
    QTimer m_searchLimit;
    QTimer m_renewal;
    QDeadlineTimer m_leaseEnd;
    // The exchange of the search or the renewal under way, NAT-PMP's address request that
    // goes with the search, and the removals under way: a new search waits for them, so
    // that the router sees them in order.
    QObject *m_exchange = nullptr;
    QObject *m_probe = nullptr;
    QList<RouterExchange *> m_removals;
    // NAT-PMP's answer to the address request, once it came; empty when refused.
    std::optional<QByteArray> m_natPmpAddress;

    QHostAddress m_gateway;
    Via m_via = Via::Upnp;
    QUrl m_control;
    QByteArray m_serviceType;
    QHostAddress m_lanAddress;
    QHostAddress m_external;
    quint16 m_port = 0;
    quint16 m_externalPort = 0;
    // The router may hold a mapping of ours through UPnP, through NAT-PMP: it was asked
    // for one, whether or not it answered. Each is removed through its own protocol.
    bool m_mappedByUpnp = false;
    bool m_mappedByNatPmp = false;
};
