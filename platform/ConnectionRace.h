// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>

class QTcpSocket;

// Connects to the first of a name's addresses that answers, as RFC 8305 has it: the
// families take turns, IPv6 first, and each next attempt starts as soon as the one before
// it failed, or kHeadStartMilliseconds after it started, the earlier attempts going on
// meanwhile. A family that does not answer at all so never holds up the other.
class ConnectionRace : public QObject {
    Q_OBJECT

public:
    static constexpr int kHeadStartMilliseconds = 250;

    ConnectionRace(const QList<QHostAddress> &addresses, quint16 port, QObject *parent);
    // The addresses in the order they are tried.
    static QList<QHostAddress> Interleaved(const QList<QHostAddress> &addresses);

signals:
    // The first attempt that connected; every other one is aborted. The receiver takes
    // the socket as its child.
    void connected(QTcpSocket *socket);
    // Every attempt failed: the last one, whose error says why, to be taken the same way.
    void failed(QTcpSocket *socket);

private:
    void StartNext();
    void Lost(QTcpSocket *attempt);

    QList<QHostAddress> m_addresses;
    quint16 m_port;
    QList<QTcpSocket *> m_attempts;
    QTimer m_headStart;
};
