// SPDX-License-Identifier: MIT
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

class RouterExchange;

// Something the home router opens towards this computer while it hosts, for a lease that is
// renewed at half of what the router granted, so that a crash leaves it open for one lease
// at most: a forwarded IPv4 port (PortMapping) or an IPv6 pinhole (Pinhole). Everything runs
// on the owner's thread and is bounded in time and in bytes (see RouterExchange.h).
class RouterMapping : public QObject {
    Q_OBJECT

public:
    static constexpr int kLeaseSeconds = 3600;
    // How long one Open may take in all before it reports that nothing was opened.
    static constexpr int kSearchMilliseconds = 8000;
    // How long the destructor may wait for the router to remove what it opened: a program
    // whose window closes has ended within 1.5 s, whatever the router does.
    static constexpr int kRemovalMilliseconds = 1400;

    // Closes each and waits until the router removed what they opened, for all of them
    // together until the deadline at most.
    static void CloseAll(const QList<RouterMapping *> &mappings, const QDeadlineTimer &deadline);

    void Open(quint16 port);
    // Removes what was opened; an Open still under way reports nothing.
    void Close();

protected:
    RouterMapping(QObject *parent, quint32 leaseSeconds);

    // The first request of an Open, once the removals before it are answered.
    virtual void Search() = 0;
    virtual void Renew() = 0;
    // Asks the router to remove what it may hold, each removal through AddRemoval.
    virtual void Remove() = 0;
    // After a failed request of the search: the next protocol's, or false for none.
    virtual bool TryNext() = 0;
    // The search ended with nothing opened.
    virtual void ReportNothing() = 0;
    virtual void StopExchanges();

    // Lease 0: it lasts until removed. True when a search was under way, which ends now and
    // is to be reported.
    bool Mapped(quint32 lease);
    // A failed search tries the next protocol; a failed renewal tries again while the lease lasts.
    void Failed();
    void GiveUp();
    // Gives up from the event loop, as the search's time limit would later.
    void GiveUpSoon() { m_searchLimit.start(0); }
    void AddRemoval(RouterExchange *removal);
    void Removed(RouterExchange *removal);
    void Start(QObject *exchange);
    void EndExchange() { Drop(m_exchange); }
    void Drop(QObject *&exchange);
    bool Searching() const { return m_searchLimit.isActive(); }

    const quint32 m_askedLease;
    quint16 m_port = 0;

private:
    void ScheduleRenewal();

    QTimer m_searchLimit;
    QTimer m_renewal;
    QDeadlineTimer m_leaseEnd;
    // The exchange of the search or the renewal under way, and the removals under way: a
    // new search waits for them, so that the router sees them in order.
    QObject *m_exchange = nullptr;
    QList<RouterExchange *> m_removals;
};
