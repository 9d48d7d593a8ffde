// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include <functional>

// Runs the work with the calling thread in the named network namespace (under /run/netns):
// a socket keeps the namespace it was made in, so the sockets the work makes belong to that
// network. False when the namespace could not be entered.
bool InNamespace(const QString &name, const std::function<void()> &work);

// A host on the LAN that answers the UPnP search as a router would, in a test's own
// network namespaces: its SSDP answer comes from one place and points at a web server in
// another, which serves a whole internet gateway of its own or a hostile answer. The web
// server runs on a thread of its own, so that it sees requests come while the program's
// thread waits for the router.
class LanImpostor : public QObject {
    Q_OBJECT

public:
    enum class Serving {
        Gateway, // a description and SOAP answers: external address 203.0.113.66, every mapping granted
        Slow,    // an answer of a byte a second, without end
        Huge,    // an answer of 200 MB, written as fast as it is read
        SlowRemoval, // a whole gateway, but the removal of a mapping answered a byte a second
        SilentMapping, // a whole gateway that never answers a request for a mapping
        PermanentOnly, // a whole gateway that takes only permanent mappings, and answers no request for one
    };
    // A namespace, an address in it and the interface the address is on.
    struct Place {
        QString space;
        QHostAddress address;
        QString interface;
    };

    LanImpostor(const Place &ssdp, const Place &web, Serving serving);
    ~LanImpostor() override;
    // Whether all its sockets are up.
    bool Ready() const { return m_ready; }
    int Searches() const { return m_searches; }
    // HTTP connections its web server accepted.
    int Requests() const;
    // The SOAP actions asked of it, in order.
    QStringList Actions() const;
    // The removals of a mapping as they came and went, in order: "asked" as each request
    // came in, "ended" as its connection ended, answered or given up by the asker.
    QStringList Removals() const;

private:
    void Serve(QTcpSocket *client);

    QUdpSocket m_listener;
    QUdpSocket m_replier;
    QTcpServer m_web;
    QThread m_webThread;
    Serving m_serving;
    bool m_ready = false;
    int m_searches = 0;
    // What the web server saw, written on its thread.
    mutable QMutex m_seen;
    int m_requests = 0;
    QStringList m_actions;
    QStringList m_removals;
};
