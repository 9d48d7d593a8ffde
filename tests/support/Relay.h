// SPDX-License-Identifier: MIT
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A TCP relay on loopback between a window and the port it reaches, to break the
// connections as a network does: a reset on both sides, silence, or nobody listening.
class Relay : public QObject {
public:
    explicit Relay(quint16 target);
    ~Relay() override;

    quint16 port() const { return m_port; }
    // Resets every relayed connection, on both sides.
    void reset();
    // While silent, nothing is passed on, either way, and new connections are taken and
    // relayed nothing, as when a network drops every packet.
    void setSilent(bool silent);
    // While refusing, nothing listens on the port.
    void setRefusing(bool refusing);
    // While holding, a new connection is taken and reaches the target only once holding
    // ends, with what was sent meanwhile, as a lossy link delays a connection's first packets.
    void setHolding(bool holding);
    // While joining, what arrives is held for that long and passed on in one write, as TCP
    // joins writes on a lossy link; 0 passes it on at once.
    void setJoining(int milliseconds);
    // While stalling, the WebSockets relayed so far (the connections the target answered
    // with "101 Switching Protocols") pass nothing on, either way, and their ends wait, as
    // on a link whose packets are held up: the target hears of what the browser sent, and
    // of its end, only once the stall ends, and then in that order. Other connections, and
    // new ones, are relayed as ever. A reset while stalling reaches the near side at once.
    void setStalling(bool stalling);
    // Connections taken since the relay began.
    int taken() const { return m_taken; }
    // What the target sent back, as anyone on the path sees it.
    const QByteArray &seen() const { return m_seen; }

private:
    struct Pair {
        QPointer<QTcpSocket> near;
        QPointer<QTcpSocket> far;
        bool webSocket = false;
        bool stalled = false;
        // While stalled: what each side sent the other, and whether either has ended.
        QByteArray toFar = {};
        QByteArray toNear = {};
        bool ended = false;
    };
    Pair *pairOf(const QTcpSocket *end);
    void end(QTcpSocket *near, QTcpSocket *far);
    void release(Pair &pair);
    void take();
    // Either end of a pair may be gone.
    void pass(QTcpSocket *from, QTcpSocket *to);

    void passHeld(QTcpSocket *to);

    quint16 m_target;
    int m_joining = 0;
    QByteArray m_seen;
    QHash<QTcpSocket *, QByteArray> m_held;
    quint16 m_port = 0;
    QTcpServer m_server;
    QList<Pair> m_pairs;
    bool m_silent = false;
    bool m_holding = false;
    QList<QPointer<QTcpSocket>> m_heldBack;
    int m_taken = 0;
};
