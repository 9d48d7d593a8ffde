// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>

class QTcpSocket;
class QWebSocket;

// Accepts the page's connections in front of the HTTP server, so that nobody who can reach
// the port can hold it or make the host grow:
// - at most kMaxConnections at once, and kMaxPerAddress of them from one address (an IPv6
//   client by its /64, which one household gets), shared fairly: a client at its limit, or
//   when all are taken the client that holds the most, gives up its oldest connection not
//   yet a WebSocket, so that clients churning idle connections, from one address or from
//   many, leave room for a friend;
// - each must become a WebSocket within RequestMilliseconds, or is cut off;
// - until then what it sends is bounded (RequestLimit): a request with a body, a header
//   that never ends or too many requests get an answer saying so, and the connection ends;
// - a WebSocket's client masks its frames, which the library that reads them does not check.
class WebListener : public QTcpServer {
public:
    static constexpr int kMaxConnections = 256;
    static constexpr int kMaxPerAddress = 8;
    // What may wait to be sent to a browser that does not read.
    static constexpr qint64 kMaxUnsentBytes = 1 << 20;

    explicit WebListener(QObject *parent = nullptr);

    int RequestMilliseconds = 0;

    // The HTTP server now takes this listener's connections: each learns from then on, right
    // after the server's reader, what the server left of each arrival.
    void serverBound();

    // A connection whose request the server turns into a WebSocket: from then on its frames
    // are followed as they arrive, ahead of the WebSocket's own reader (ClientFrames), and
    // an unmasked one closes it with a protocol error before the reader takes it.
    void upgrading(QTcpSocket *socket);
    // The WebSocket made of one of these connections takes it along (it does not free the
    // connection it runs on); from then on it has no time limit and reads without the
    // request limit. False for a client that sent frames before its handshake was
    // answered, which a client never does.
    bool handOver(QWebSocket &webSocket);

    // The connections not (yet) made WebSockets.
    QList<QTcpSocket *> requests() const;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    bool makeRoom(const QHostAddress &client);
    void takenByServer();

    // Counted while they live: the server disconnects every signal of a connection it
    // turns into a WebSocket.
    QList<QPointer<QTcpSocket>> m_open;
};
