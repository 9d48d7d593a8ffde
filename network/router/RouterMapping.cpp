// SPDX-License-Identifier: MIT
#include "network/router/RouterMapping.h"

#include "network/router/RouterExchange.h"

#include <utility>

namespace {

constexpr int kShortestRenewalMilliseconds = 1000;

} // namespace

RouterMapping::RouterMapping(QObject *parent, quint32 leaseSeconds)
    : QObject(parent)
    , m_askedLease(leaseSeconds)
{
    m_searchLimit.setSingleShot(true);
    connect(&m_searchLimit, &QTimer::timeout, this, &RouterMapping::GiveUp);
    m_renewal.setSingleShot(true);
    connect(&m_renewal, &QTimer::timeout, this, [this] { Renew(); });
}

void RouterMapping::CloseAll(const QList<RouterMapping *> &mappings, const QDeadlineTimer &deadline)
{
    QList<RouterExchange *> removals;
    for (RouterMapping *mapping : mappings) {
        mapping->Close();
        removals += mapping->m_removals;
    }
    RouterExchange::WaitAll(removals, deadline);
    // The router had its time: what it has not answered is given up.
    for (RouterMapping *mapping : mappings) {
        for (QObject *removal : std::exchange(mapping->m_removals, {}))
            mapping->Drop(removal);
    }
}

void RouterMapping::Open(quint16 port)
{
    Close();
    m_port = port;
    m_searchLimit.start(kSearchMilliseconds);
    if (m_removals.isEmpty())
        Search();
}

void RouterMapping::Close()
{
    m_searchLimit.stop();
    m_renewal.stop();
    StopExchanges();
    Remove();
}

bool RouterMapping::Mapped(quint32 lease)
{
    StopExchanges();
    m_leaseEnd = lease ? QDeadlineTimer(qint64(lease) * 1000) : QDeadlineTimer(QDeadlineTimer::Forever);
    ScheduleRenewal();
    if (!m_searchLimit.isActive())
        return false;
    m_searchLimit.stop();
    return true;
}

void RouterMapping::Failed()
{
    if (!m_searchLimit.isActive()) {
        Drop(m_exchange);
        ScheduleRenewal();
    } else if (!TryNext()) {
        GiveUp();
    }
}

void RouterMapping::GiveUp()
{
    Close();
    ReportNothing();
}

void RouterMapping::ScheduleRenewal()
{
    if (m_leaseEnd.isForever())
        return;
    const qint64 half = m_leaseEnd.remainingTime() / 2;
    if (half >= kShortestRenewalMilliseconds)
        m_renewal.start(std::chrono::milliseconds(half));
}

void RouterMapping::AddRemoval(RouterExchange *removal)
{
    m_removals.append(removal);
}

// An Open that waited for the removals searches now.
void RouterMapping::Removed(RouterExchange *removal)
{
    m_removals.removeOne(removal);
    removal->deleteLater();
    if (m_removals.isEmpty() && m_searchLimit.isActive())
        Search();
}

void RouterMapping::StopExchanges()
{
    Drop(m_exchange);
}

void RouterMapping::Start(QObject *exchange)
{
    Drop(m_exchange);
    m_exchange = exchange;
}

// The exchange may be the one whose signal is running.
void RouterMapping::Drop(QObject *&exchange)
{
    if (!exchange)
        return;
    exchange->disconnect(this);
    exchange->deleteLater();
    exchange = nullptr;
}
