// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

// How long a connection whose peer has vanished without closing (power cut, network gone)
// goes unnoticed: keepalive probes after idle seconds without traffic, every interval
// seconds, count of them; unacknowledged data gives up after userTimeoutMs.
struct KeepAliveTimings {
    int idle = 20;
    int interval = 5;
    int count = 4;
    int userTimeoutMs = 40000;
};
// For connections made from now on.
void SetKeepAliveTimings(const KeepAliveTimings &timings);
// Turns the probes on for a connected TCP socket; the connections here do it themselves.
void TurnOnKeepAlive(int fd);
// How many received bytes a connection holds for its reader at most, for connections made
// from now on; past that, TCP holds the peer back until the reader takes some.
void SetReadBufferSize(qint64 bytes);

// One connection of the socket components: the server's accepted guests and the client's
// link to its host, over TCP. It buffers what has arrived until a reader takes it, sends
// without ever dropping a byte, and tells its owning component what happened through its
// signals (connected directly); the owner turns them into the program's notifications.
// A connection over another transport derives from it and replaces the reading, sending
// and releasing below.
class TCustomWinSocket : public QObject {
    Q_OBJECT

public:
    explicit TCustomWinSocket(QObject *parent = nullptr);
    ~TCustomWinSocket() override;

    // Bytes that have arrived and that no reader has taken yet, at most limit of them
    // when a limit is given.
    virtual QByteArray ReceivedText(qsizetype limit = -1) const;
    // Takes the first count bytes out of what ReceivedText() shows.
    virtual void Consume(qsizetype count);
    // Announces what is waiting to the reader again, from the event loop.
    void AnnounceReceived();
    // The reader found what has arrived not enough to act on. Until it next takes bytes,
    // Waited() is how many had arrived the first time it found so.
    void Wait();
    qsizetype Waited() const { return m_waited; }

    // Queues the bytes for sending and returns their number. A connection that is not
    // connected takes nothing and returns 0. A connection whose peer has gone reports a
    // failed send through sendFailed, then raises ESocketError unless the owner cleared
    // the code.
    virtual qsizetype SendText(const QByteArray &bytes);

    bool Connected() const { return m_connected; }

    // For the owning component.
    void Attach(QTcpSocket *tcp);
    virtual void Release();
    QTcpSocket *Tcp() const { return m_tcp; }

signals:
    void connected();
    // Bytes wait for the reader.
    void readable();
    // The peer closed in order.
    void closed();
    void failed(int code);
    void sendFailed(int &code);

protected:
    // How many received bytes wait for the reader.
    virtual qsizetype Pending() const;
    // For a derived transport: the connection is up, bytes were taken, bytes arrived, the
    // peer closed in order (what is still waiting is read first).
    void SetConnected() { m_connected = true; }
    void NoteConsumed(qsizetype count);
    void scheduleRead();
    void peerClosed();

private:
    void onConnected();
    void onError();
    void deliverRead();
    void deliverPendingReads();
    bool peerReset() const;

    QPointer<QTcpSocket> m_tcp;
    int m_watchFd = -1;
    bool m_connected = false;
    bool m_readQueued = false;
    bool m_ended = false;
    quint64 m_consumed = 0;
    qsizetype m_waited = 0;
};
