// SPDX-License-Identifier: MIT
#include "support/Relay.h"

#include "support/Sockets.h"

#include <QTimer>

#include <utility>

Relay::Relay(quint16 target)
    : m_target(target)
{
    m_server.listen(QHostAddress::LocalHost);
    m_port = m_server.serverPort();
    connect(&m_server, &QTcpServer::newConnection, this, &Relay::take);
}

Relay::~Relay()
{
    reset();
}

void Relay::take()
{
    while (QTcpSocket *near = m_server.nextPendingConnection()) {
        ++m_taken;
        auto *far = new QTcpSocket(this);
        near->setParent(this);
        m_pairs.append(Pair {near, far});
        connect(near, &QTcpSocket::readyRead, this, [this, near, far] { pass(near, far); });
        connect(far, &QTcpSocket::readyRead, this, [this, near, far] {
        m_seen += far->peek(far->bytesAvailable());
        pass(far, near);
    });
        connect(far, &QTcpSocket::connected, this, [this, near, far] { pass(near, far); });
        // An end that closes or fails is passed on as a reset: the relay is the network.
        for (QTcpSocket *end : {near, far}) {
            connect(end, &QTcpSocket::disconnected, this, [near, far] {
                for (QTcpSocket *socket : {near, far})
                    resetConnection(*socket);
            });
        }
        if (m_holding)
            m_heldBack.append(far);
        else
            far->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

void Relay::pass(QTcpSocket *from, QTcpSocket *to)
{
    if (to->state() != QAbstractSocket::ConnectedState)
        return;
    const QByteArray bytes = from->readAll();
    if (m_silent)
        return;
    if (m_joining == 0) {
        to->write(bytes);
        return;
    }
    const bool holding = m_held.contains(to);
    m_held[to] += bytes;
    if (!holding)
        QTimer::singleShot(m_joining, to, [this, to] { passHeld(to); });
}

void Relay::passHeld(QTcpSocket *to)
{
    const QByteArray bytes = m_held.take(to);
    if (to->state() == QAbstractSocket::ConnectedState)
        to->write(bytes);
}

void Relay::setJoining(int milliseconds)
{
    m_joining = milliseconds;
}

void Relay::reset()
{
    for (const Pair &pair : std::exchange(m_pairs, {})) {
        for (QTcpSocket *socket : {pair.near.get(), pair.far.get()}) {
            if (!socket)
                continue;
            socket->disconnect(this);
            resetConnection(*socket);
            socket->deleteLater();
        }
    }
}

void Relay::setSilent(bool silent)
{
    m_silent = silent;
}

void Relay::setHolding(bool holding)
{
    m_holding = holding;
    if (holding)
        return;
    for (const QPointer<QTcpSocket> &far : std::exchange(m_heldBack, {})) {
        if (far)
            far->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

void Relay::setRefusing(bool refusing)
{
    if (refusing)
        m_server.close();
    else if (!m_server.isListening())
        m_server.listen(QHostAddress::LocalHost, m_port);
}
