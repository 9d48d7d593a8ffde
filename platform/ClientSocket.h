// SPDX-License-Identifier: MIT
#pragma once

#include "platform/SocketEvents.h"
#include "platform/WinSocket.h"

#include <QObject>
#include <QString>

class ConnectionRace;
class QHostInfo;

// Connects to Host:Port. Opening runs OnLookup before it returns and then resolves the
// host without waiting, even a literal address; OnConnecting and OnConnect follow from
// the event loop. A name with addresses of both families is joined by whichever answers
// first, IPv6 given a head start (ConnectionRace); otherwise the first address is joined. The socket counts as open from opening until it is closed, a failed
// attempt included. Closing runs OnDisconnect before it returns.
class TClientSocket : public QObject {
    Q_OBJECT

public:
    explicit TClientSocket(QObject *parent = nullptr);
    ~TClientSocket() override;

    quint16 Port = 30;

    // What the user typed: a name or address, with ":port" (IPv6 in brackets) when this
    // attempt goes to another port than Port.
    const QString &Host() const { return m_host; }
    // Raises ESocketError while the socket is open.
    void SetHost(const QString &host);

    bool Active() const { return m_open; }
    void SetActive(bool active);

    TCustomWinSocket *Socket() const { return m_socket; }

    TSocketNotifyEvent OnLookup;
    TSocketNotifyEvent OnConnecting;
    TSocketNotifyEvent OnConnect;
    TSocketNotifyEvent OnDisconnect;
    TSocketNotifyEvent OnRead;
    TSocketErrorEvent OnError;
    // The connection dropped and waits to be taken up again; it was. One that is not taken
    // up closes, as when the peer closes it.
    TSocketNotifyEvent OnInterrupted;
    TSocketNotifyEvent OnResumed;

private:
    void open();
    void close();
    void lookedUp(const QHostInfo &info);
    void closedByPeer();
    void raceEnded(QTcpSocket *tcp, bool connected);
    // OnError, then (when asked) the close, then the exception unless OnError cleared
    // the code.
    void fail(TErrorEvent event, int code, bool closeFirst, const QString &text);

    TCustomWinSocket *m_socket;
    QString m_host;
    bool m_open = false;
    int m_lookupId = -1;
    ConnectionRace *m_race = nullptr;
    quint16 m_attemptPort = 0;
};
