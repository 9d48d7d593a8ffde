// SPDX-License-Identifier: MIT
#pragma once

#include "platform/MessageQueue.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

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
void TurnOnKeepAlive(qintptr socket);
// How many received bytes a connection holds for its reader at most, for connections made
// from now on; past that, TCP holds the peer back until the reader takes some.
void SetReadBufferSize(qint64 bytes);

// At the program's end: lets the connections it closed end in order, as their peers close
// their ends too, for a moment at most.
void FinishClosing();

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
    // The reader found, among the peer's messages, its request that this connection be
    // bound with the token to what whoever keeps it holds beside it: bindingAsked tells them.
    void AskBinding(const QByteArray &token);

    // Queues the bytes for sending and returns their number. A connection that is not
    // connected takes nothing and returns 0. A connection whose peer has gone reports a
    // failed send through sendFailed, then raises ESocketError unless the owner cleared
    // the code.
    virtual qsizetype SendText(const QByteArray &bytes);

    bool Connected() const { return m_connected; }

    // A connection that both ends can take up again after a drop. A drop then interrupts
    // it instead of ending it: it still counts as connected, what is sent meanwhile is kept
    // for the peer, and once holdMilliseconds have passed since the peer was last heard
    // without it being taken up, it is lost. An orderly close by the peer is a drop too
    // unless the peer said it leaves (PeerLeaves): a peer whose computer slept finds its
    // connections closed by the end that stayed awake.
    void SetResumable(int holdMilliseconds);
    bool Resumable() const { return m_holdMilliseconds > 0; }
    bool Interrupted() const { return m_interrupted; }
    // Drops the transport of a resumable connection, as a network that went silent does:
    // the peer sees a reset.
    void Interrupt();
    // An interrupted connection that will not be taken up is lost now, as at the end of
    // its hold.
    void GiveUp();
    // The peer said it leaves on purpose: its orderly close ends the connection.
    void PeerLeaves();
    // Something came from the peer, on this connection or beside it.
    void NoteHeard();
    // Whether the peer was heard within that time: its connection is alive.
    bool HeardWithin(int milliseconds) const;
    // How long an orderly close of a resumable connection waits for the peer's word that it
    // leaves, which comes on another connection, before it counts as a drop.
    static constexpr int kLeaveWordMilliseconds = 2000;

    // Between two ends that acknowledge each message as they take it: at most one message
    // is on its way, the next waits for the acknowledgement of the one before, so that no
    // read ever holds two. What waits is bounded as what is kept: past kMaxKept it goes out
    // at once.
    void SetPaced(bool paced);
    bool Paced() const { return m_paced; }
    // Whether the bytes the reader took last may have held more than one message: they
    // came on the stream before the byte from which the peer said it paces its sends, or
    // from a peer that has not said so. A send delivered again is read alone.
    virtual bool MayJoinMessages() const { return m_takenJoinable; }
    // The peer sends paced from byte `sent` of what it sends on: said once, when it starts.
    void SetPeerPacedFrom(quint64 sent);
    std::optional<quint64> PeerPacedFrom() const { return m_peerPacedFrom; }
    // Whole sends the peer is known never to have received: those made while interrupted
    // or still waiting their turn, in order.
    QList<QByteArray> Undelivered() const;
    // Bytes taken from what arrived, and bytes sent, since the connection began.
    quint64 ReceivedTotal() const { return m_consumed; }
    quint64 SentTotal() const { return m_sent; }
    // The peer has taken the first peerReceived bytes sent: they need not be kept, and a
    // paced connection sends what waits.
    void Acknowledge(quint64 peerReceived);
    // What was sent after the first peerReceived bytes, one entry per send, so that each
    // is read again as it was sent; nothing when that is no longer kept, or more than was
    // sent.
    std::optional<QList<QByteArray>> KeptSince(quint64 peerReceived) const;
    // While interrupted: what the peer lacks, having received peerReceived bytes, to be
    // sent beside the connection (KeptSince), and those bytes acknowledged. A send made
    // after it, while the connection is still interrupted, waits its turn and goes out
    // over the new transport once the connection is taken up.
    std::optional<QList<QByteArray>> HandOver(quint64 peerReceived);
    // While interrupted: a send of the peer that did not arrive before the drop. Once the
    // connection is taken up, each is read as an arrival of its own, before anything that
    // arrives after. False past kMaxKept bytes of them.
    bool Deliver(const QByteArray &bytes);
    void ClearDelivered();
    // Takes up an interrupted connection over a connected socket. False, and the socket
    // left to the caller, when the connection is not interrupted.
    bool Resume(QTcpSocket *tcp);
    // What is kept for a peer that has not acknowledged it, and delivered again, at most.
    static constexpr qsizetype kMaxKept = 256 * 1024;

    // For the owning component.
    void Attach(QTcpSocket *tcp);
    virtual void Release();
    QTcpSocket *Tcp() const { return m_tcp; }

    // Whether a game is being played over the connection: between games it may be watched more lightly.
    virtual void SetGameInProgress(bool inProgress);
    bool GameInProgress() const { return m_gameInProgress; }

signals:
    void connected();
    // Bytes wait for the reader.
    void readyRead();
    // The peer closed in order.
    void closed();
    void failed(int code);
    void sendFailed(int &code);
    void interrupted();
    void resumed();
    // The hold ran out, or the peer no longer keeps the connection: it ends without an error.
    void lost();
    // The reader took bytes of what arrived.
    void taken();
    void gameInProgressChanged(bool inProgress);
    void bindingAsked(const QByteArray &token);

protected:
    // How many received bytes wait for the reader.
    virtual qsizetype Pending() const;
    // Lets the transport go at once, as Interrupt does; what it held unread goes with it.
    virtual void DropTransport();
    // For a derived transport: the interrupted connection is taken up.
    void TakenUp();
    // Counts what is sent and keeps it for a peer that may come back.
    void keep(const QByteArray &bytes);
    // For a derived transport: the connection is up, bytes were taken, bytes arrived, the
    // peer closed in order (what is still waiting is read first).
    void SetConnected()
    {
        m_connected = true;
        NoteHeard();
    }
    void NoteConsumed(qsizetype count);
    void scheduleRead();
    void peerClosed();

private:
    void wire(QTcpSocket *tcp);
    void setUpConnected();
    void onConnected();
    void onError();
    void deliverRead();
    void deliverPendingReads();
    bool peerReset() const;
    qsizetype write(const QByteArray &bytes);
    void sendWaiting();
    void sendWaitingTurn();
    void awaitLeaveWord();
    void tick();

    QPointer<QTcpSocket> m_tcp;
    qintptr m_watchFd = -1;
    bool m_connected = false;
    bool m_readQueued = false;
    bool m_ended = false;
    quint64 m_consumed = 0;
    qsizetype m_waited = 0;
    quint64 m_sent = 0;
    // The last sends, the first of them starting at byte m_keptFrom of what was sent.
    QList<QByteArray> m_kept;
    quint64 m_keptFrom = 0;
    qsizetype m_keptBytes = 0;
    MessageQueue m_delivered;
    int m_holdMilliseconds = 0;
    bool m_interrupted = false;
    QTimer m_hold;
    // When the peer was last heard, on a clock that goes on while the computer sleeps.
    qint64 m_heardAt = 0;
    // While resumable, this process is seen running every tick; after a stall (the process
    // stopped, the computer asleep) what is read for a moment had arrived before it.
    QTimer m_awake;
    qint64 m_awakeAt = 0;
    qint64 m_staleUntil = 0;
    bool m_peerLeaves = false;
    QTimer m_leaveWord;
    bool m_paced = false;
    std::optional<quint64> m_peerPacedFrom;
    bool m_takenJoinable = true;
    bool m_gameInProgress = true;
    quint64 m_peerTaken = 0;
    QList<QByteArray> m_waiting;
    qsizetype m_waitingBytes = 0;
    // What had been sent when the connection was last interrupted; past everything while
    // it never was.
    quint64 m_sentBeforeGap = ~quint64(0);
    // What the peer lacked is on its way beside the connection: later sends wait.
    bool m_handedOver = false;
};
