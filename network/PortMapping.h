// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <memory>

// Asks the home router to forward a TCP port from the internet to this computer: through
// UPnP-IGD, or through NAT-PMP where UPnP finds no gateway. Each request blocks for up to a
// few seconds, so they run on a thread of their own and their results come back to the
// owner's thread as a signal. The mapping's lease is renewed at half life while open, so a
// crash leaves the port open for one lease at most.
class PortMapping : public QObject {
    Q_OBJECT

public:
    static constexpr int kLeaseSeconds = 3600;

    explicit PortMapping(QObject *parent = nullptr);
    // Removes an open mapping; waits for the requests under way, a few seconds at most.
    ~PortMapping() override;

    void Open(quint16 port);
    // Removes the mapping; a result of an earlier Open that arrives later is dropped.
    void Close();

signals:
    // The router's external address and the port it forwards, or a null address and 0
    // when the router opened nothing.
    void Opened(const QHostAddress &external, quint16 port);

private:
    class Router;

    QThread m_thread;
    // Lives on m_thread; Router is touched only from there.
    QObject m_worker;
    std::unique_ptr<Router> m_router;
    QTimer m_renewal;
    quint64 m_generation = 0;
    quint16 m_port = 0;
};
