// SPDX-License-Identifier: MIT
#include "support/Relay.h"

#include "support/Sockets.h"

#include <QTimer>

#include <algorithm>
#include <utility>

// Takes loopback connections, opens a second socket to m_target for each, and copies bytes both
// ways until told to misbehave. take() builds the pair and wires its signals; data then runs
// through pass(), and a close on either side through end(). The setters change flags that those
// methods read, and some also act on waiting pairs. Sockets can be deleted while callbacks still
// name them, so pairs and callbacks hold them by QPointer.
Relay::Relay(quint16 target)
    : m_target(target)
{
    m_server.listen(QHostAddress::LocalHost);
    m_port = m_server.serverPort();
    connect(&m_server, &QTcpServer::newConnection, this, &Relay::take);
}

Relay::~Relay()
{
    // reset() spares the far end of a stalled pair for a later release; none can follow here, so
    // the mark goes first.
    for (Pair &pair : m_pairs)
        pair.stalled = false;
    reset();
}

void Relay::take()
{
    while (QTcpSocket *accepted = m_server.nextPendingConnection()) {
        ++m_taken;
        // A reset while stalling lets the near side go before the far one.
        const QPointer<QTcpSocket> near = accepted;
        const QPointer<QTcpSocket> far = new QTcpSocket(this);
        near->setParent(this);
        m_pairs.append(Pair {near, far});
        connect(near, &QTcpSocket::readyRead, this, [this, near, far] { pass(near, far); });
        connect(far, &QTcpSocket::readyRead, this, [this, near, far] {
            // peek() leaves the bytes in the buffer, so pass() below still finds them.
            m_seen += far->peek(far->bytesAvailable());
            if (Pair *pair = pairOf(far); pair && far->peek(12) == "HTTP/1.1 101")
                pair->webSocket = true;
            pass(far, near);
        });
        // What the near side sent earlier is still unread in its buffer, because pass() returns
        // early for an unconnected receiver. No new readyRead need come for it, so it is fetched
        // here.
        connect(far, &QTcpSocket::connected, this, [this, near, far] { pass(near, far); });
        // An end that closes or fails is passed on as a reset, behind what came before it: the
        // relay is the network.
        for (QTcpSocket *end : {near.get(), far.get()})
            connect(end, &QTcpSocket::disconnected, this, [this, near, far] { this->end(near, far); });
        if (m_holding)
            m_heldBack.append(far);
        else
            far->connectToHost(QHostAddress::LocalHost, m_target);
    }
}

Relay::Pair *Relay::pairOf(const QTcpSocket *end)
{
    const auto found = std::find_if(m_pairs.begin(), m_pairs.end(), [end](const Pair &pair) {
        return pair.near.get() == end || pair.far.get() == end;
    });
    return found == m_pairs.end() ? nullptr : &*found;
}

void Relay::end(QTcpSocket *near, QTcpSocket *far)
{
    if (Pair *pair = pairOf(far); pair && pair->stalled) {
        pair->ended = true;
        return;
    }
    for (QTcpSocket *socket : {near, far}) {
        if (socket) {
            // The abort in resetConnection() discards unwritten data, so what is buffered goes to
            // the system first.
            socket->flush();
            resetConnection(*socket);
        }
    }
}

void Relay::pass(QTcpSocket *from, QTcpSocket *to)
{
    if (!from)
        return;
    Pair *pair = pairOf(from);
    if (pair && pair->stalled) {
        (from == pair->near ? pair->toFar : pair->toNear) += from->readAll();
        return;
    }
    if (!to || to->state() != QAbstractSocket::ConnectedState)
        return;
    // Read before the silence check: bytes that arrive in silence are consumed and lost, not
    // delivered later.
    const QByteArray bytes = from->readAll();
    if (m_silent)
        return;
    if (m_joining == 0) {
        to->write(bytes);
        return;
    }
    // Asked before operator[] creates the entry, so that only the first chunk starts a timer. With
    // 50 ms, chunks at 0 and 30 leave together at 50.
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
    QList<Pair> stalled;
    for (Pair &pair : std::exchange(m_pairs, {})) {
        for (QTcpSocket *socket : {pair.near.get(), pair.far.get()}) {
            if (!socket || (pair.stalled && socket == pair.far))
                continue;
            // Otherwise the abort would emit disconnected and run end() in the middle of this
            // loop.
            socket->disconnect(this);
            resetConnection(*socket);
            socket->deleteLater();
        }
        // The far end stays connected to the target; ended makes release() close it after writing
        // toFar.
        if (pair.stalled && pair.far) {
            pair.ended = true;
            stalled.append(pair);
        }
    }
    m_pairs = stalled;
}

void Relay::setStalling(bool stalling)
{
    for (Pair &pair : m_pairs) {
        if (stalling)
            pair.stalled = pair.webSocket;
        else if (pair.stalled)
            release(pair);
    }
}

// What waited goes on, then the end: an orderly close, after which nothing that waited is lost.
void Relay::release(Pair &pair)
{
    pair.stalled = false;
    for (const auto &[to, bytes] : {std::pair(pair.far, pair.toFar), std::pair(pair.near, pair.toNear)}) {
        if (to && to->state() == QAbstractSocket::ConnectedState) {
            to->write(bytes);
            if (pair.ended)
                to->disconnectFromHost();
        }
    }
    pair.toFar.clear();
    pair.toNear.clear();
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
    // serverPort() is 0 once the server is closed, so m_port brings back the same port.
    // Connections already relayed go on.
    if (refusing)
        m_server.close();
    else if (!m_server.isListening())
        m_server.listen(QHostAddress::LocalHost, m_port);
}
