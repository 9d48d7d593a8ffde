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
    // Connections taken since the relay began.
    int taken() const { return m_taken; }
    // What the target sent back, as anyone on the path sees it.
    const QByteArray &seen() const { return m_seen; }

private:
    struct Pair {
        QPointer<QTcpSocket> near;
        QPointer<QTcpSocket> far;
    };
    void take();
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
