// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SocketEvents.h"
#include "platform/WinSocket.h"

#include <QList>
#include <QObject>

class QSocketNotifier;
class QTcpSocket;

// Listens on a port on every local address (IPv4 and IPv6) and keeps the list of accepted
// connections. Starting runs OnListen before listening begins; stopping closes every
// connection without notifying anyone. Connection events arrive from the event loop.
// It plays one opponent at a time: while a connection is listed, a further incoming one
// is closed at once and never reaches a handler.
class TServerSocket : public QObject {
    Q_OBJECT

public:
    explicit TServerSocket(QObject *parent = nullptr);
    ~TServerSocket() override;

    quint16 Port = 30;

    bool Active() const { return m_active; }
    void SetActive(bool active);

    // While active, also listens on a second port: `preferred`, or one the system picks
    // when that is taken. A connection there is taken exactly as one on Port. Returns the
    // port, or 0 when there is none. The second port closes with the first.
    quint16 ListenAlsoOn(quint16 preferred);

    // Takes a connection made elsewhere (another transport) as if it had been accepted on
    // the port, and owns it from then on. While a connection is listed, or while not
    // active, it is refused: false, and the caller keeps it.
    bool AcceptConnection(TCustomWinSocket *socket);

    // Ports elsewhere that lead to this server's own, as a router forwards one.
    QList<quint16> ForwardedPorts;
    // Whether a guest that joined that port joined this server: one of its own or one
    // forwarded to it.
    bool Hosts(quint16 port) const;

    int ActiveConnections() const { return int(m_connections.size()); }
    // Raises EListError "List index out of bounds (<index>)" past the end.
    TCustomWinSocket *Connections(int index) const;

    // While the listed connection is interrupted and whoever keeps it says a claim for it
    // waits (ClaimPending), an incoming connection is held, unannounced, until it has sent
    // ReclaimBytes bytes; reclaimOffered then carries it and them.
    // A returning guest sends them at once: one that has not within kReclaimMilliseconds is
    // let go. Of the kMaxHeld held at once, one address holds kMaxHeldPerAddress at most,
    // and when all are taken the oldest of the address holding most makes room, so that
    // others connecting in a loop keep no returning guest out. Any other connection is
    // closed at once, as while it is not interrupted.
    bool ClaimPending = false;
    qsizetype ReclaimBytes = 0;
    static constexpr int kReclaimMilliseconds = 1000;
    static constexpr int kMaxHeld = 64;
    static constexpr int kMaxHeldPerAddress = 4;

    TSocketNotifyEvent OnListen;
    TSocketNotifyEvent OnAccept;
    TSocketNotifyEvent OnClientConnect;
    TSocketNotifyEvent OnClientDisconnect;
    TSocketNotifyEvent OnClientRead;
    TSocketErrorEvent OnClientError;
    // The connection dropped and waits to be taken up again; it was; it was not, and is
    // let go once the handler has returned, the server free for the next guest.
    TSocketNotifyEvent OnClientInterrupted;
    TSocketNotifyEvent OnClientResumed;
    TSocketNotifyEvent OnClientLost;

signals:
    // A listed connection asked to be bound with the token (TCustomWinSocket::AskBinding).
    void clientBindingAsked(TCustomWinSocket *socket, const QByteArray &token);
    // A held connection sent its first bytes. A handler that takes it up makes it a child of
    // its own; one still the server's own once the handlers have run is closed.
    void reclaimOffered(QTcpSocket *tcp, const QByteArray &first);

private:
    void start();
    void stop();
    struct Listener {
        qintptr fd = -1;
        QSocketNotifier *notifier = nullptr;
        quint16 port = 0;
        bool operator==(const Listener &) const = default;
    };

    void addListener(qintptr fd, quint16 port);
    void acceptPending(const Listener &listener);
    void take(TCustomWinSocket *socket);
    void acceptFailed(QSocketNotifier *notifier, int code);
    void clientClosed(TCustomWinSocket *socket);
    void clientLost(TCustomWinSocket *socket);
    void clientFailed(TCustomWinSocket *socket, TErrorEvent event, int code);
    void clientSendFailed(TCustomWinSocket *socket, int &code);
    void release(TCustomWinSocket *socket);
    void hold(qintptr fd);
    void offer(QTcpSocket *tcp);
    void drop(QTcpSocket *tcp);

    QList<Listener> m_listeners;
    QList<TCustomWinSocket *> m_connections;
    QList<QTcpSocket *> m_held;
    bool m_active = false;
};
