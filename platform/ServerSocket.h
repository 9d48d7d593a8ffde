// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SocketEvents.h"
#include "platform/WinSocket.h"

#include <QList>
#include <QObject>

class QSocketNotifier;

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

    int ActiveConnections() const { return int(m_connections.size()); }
    // Raises EListError "List index out of bounds (<index>)" past the end.
    TCustomWinSocket *Connections(int index) const;

    TSocketNotifyEvent OnListen;
    TSocketNotifyEvent OnAccept;
    TSocketNotifyEvent OnClientConnect;
    TSocketNotifyEvent OnClientDisconnect;
    TSocketNotifyEvent OnClientRead;
    TSocketErrorEvent OnClientError;

private:
    void start();
    void stop();
    void acceptPending();
    void acceptFailed(int code);
    void clientClosed(TCustomWinSocket *socket);
    void clientFailed(TCustomWinSocket *socket, TErrorEvent event, int code);
    void clientSendFailed(TCustomWinSocket *socket, int &code);
    void release(TCustomWinSocket *socket);

    QSocketNotifier *m_listener = nullptr;
    int m_listenFd = -1;
    QList<TCustomWinSocket *> m_connections;
    bool m_active = false;
};
