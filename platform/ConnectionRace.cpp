// SPDX-License-Identifier: MIT
#include "platform/ConnectionRace.h"

#include <QTcpSocket>

#include <algorithm>
#include <utility>

// Runs overlapping connection attempts until one succeeds or none is left. StartNext takes the
// next address, and both the timer and Lost call it, so a slow attempt and a failed one each move
// the race on. m_addresses holds what is untried and m_attempts what is under way. The socket
// handed out stays a child of the race until the receiver takes it over.
ConnectionRace::ConnectionRace(const QList<QHostAddress> &addresses, quint16 port, QObject *parent)
    : QObject(parent)
    , m_addresses(Interleaved(addresses))
    , m_port(port)
{
    m_headStart.setSingleShot(true);
    connect(&m_headStart, &QTimer::timeout, this, &ConnectionRace::StartNext);
    StartNext();
}

QList<QHostAddress> ConnectionRace::Interleaved(const QList<QHostAddress> &addresses)
{
    QList<QHostAddress> ipv6;
    QList<QHostAddress> ipv4;
    for (const QHostAddress &address : addresses)
        (address.protocol() == QAbstractSocket::IPv6Protocol ? ipv6 : ipv4).append(address);
    QList<QHostAddress> order;
    // IPv6 addresses a and b with the IPv4 address c give a, c, b; the longer list's rest follows
    // at the end.
    for (qsizetype i = 0; i < std::max(ipv6.size(), ipv4.size()); ++i) {
        if (i < ipv6.size())
            order.append(ipv6[i]);
        if (i < ipv4.size())
            order.append(ipv4[i]);
    }
    return order;
}

void ConnectionRace::StartNext()
{
    // The timer also runs after the last address was taken, and then finds nothing to start.
    if (m_addresses.isEmpty())
        return;
    auto *attempt = new QTcpSocket(this);
    m_attempts.append(attempt);
    connect(attempt, &QTcpSocket::connected, this, [this, attempt] {
        m_headStart.stop();
        m_attempts.removeOne(attempt);
        // The list is emptied and each loser disconnected before its abort, so that no signal of
        // theirs comes back into the race.
        for (QTcpSocket *other : std::exchange(m_attempts, {})) {
            other->disconnect(this);
            other->abort();
            other->deleteLater();
        }
        attempt->disconnect(this);
        emit connected(attempt);
    });
    connect(attempt, &QTcpSocket::errorOccurred, this, [this, attempt] { Lost(attempt); });
    attempt->connectToHost(m_addresses.takeFirst(), m_port);
    // Restarts a timer already running, so the wait counts from the newest attempt.
    m_headStart.start(kHeadStartMilliseconds);
}

// The next attempt starts at once; once none is left, the last to fail reports.
void ConnectionRace::Lost(QTcpSocket *attempt)
{
    // An error that leaves the socket in another state has not ended the attempt.
    if (attempt->state() != QAbstractSocket::UnconnectedState)
        return;
    m_attempts.removeOne(attempt);
    attempt->disconnect(this);
    if (!m_addresses.isEmpty()) {
        attempt->deleteLater();
        StartNext();
        return;
    }
    // Others are still under way, and one of them decides the race.
    if (!m_attempts.isEmpty()) {
        attempt->deleteLater();
        return;
    }
    emit failed(attempt);
}
