// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>

#include <atomic>
#include <thread>
#include <vector>

// A blocking TCP connection from one IPv4 address of this computer to another, each way
// bounded by a few seconds; -1 when it could not be made.
int ConnectFrom(const QByteArray &from, const QByteArray &to, quint16 port);

// A crowd of clients, each from an address of its own, attacking one port as anyone who can
// reach it could: each address holds some connections, sends the request on each as it
// opens, and holds it until the host closes it or has sent a whole page; then opens it
// again. It runs on threads of its own until it is destroyed.
class Crowd {
public:
    struct Attack {
        QByteArray to;
        quint16 port = 0;
        QByteArray request;
        int heldPerAddress = 1;
    };

    // The addresses are prefix followed by first, first + 1, ..., of an IPv4 /24.
    Crowd(const QByteArray &prefix, int first, int count, const Attack &attack);
    ~Crowd();

    // Connections opened so far.
    int Opened() const { return m_opened; }

private:
    void run(QList<QByteArray> addresses);

    const Attack m_attack;
    std::atomic_bool m_stop = false;
    std::atomic_int m_opened = 0;
    std::vector<std::thread> m_threads;
};
