// SPDX-License-Identifier: MIT
#include "platform/WinSocket.h"

#include "platform/BootClock.h"
#include "platform/Exceptions.h"
#include "platform/NativeSocket.h"
#include "platform/SocketErrors.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace {

qint64 readBufferSize = 2 << 20;

KeepAliveTimings keepAlive;

} // namespace

// Probes carry no data, so a peer that knows nothing of them is not affected.
void TurnOnKeepAlive(qintptr socket)
{
    SetKeepAlive(socket, keepAlive.idle, keepAlive.interval, keepAlive.count, keepAlive.userTimeoutMs);
}

void SetKeepAliveTimings(const KeepAliveTimings &timings)
{
    keepAlive = timings;
}

void SetReadBufferSize(qint64 bytes)
{
    readBufferSize = bytes;
}

namespace {

// How long a connection that was closed here waits for the peer to close its end too.
constexpr int kClosingMilliseconds = 2000;

QList<QPointer<QTcpSocket>> closing;

bool stillClosing(const QPointer<QTcpSocket> &tcp)
{
    return tcp && tcp->state() != QAbstractSocket::UnconnectedState;
}

// What was queued for sending still goes out, then the end of the stream; the socket then
// reads, and drops, what the peer sends until the peer closes too. A socket closed with
// bytes unread, or that bytes reach after it closed, resets the connection instead, on
// Windows and Linux alike, and the peer would take a leave for a fault. The socket outlives
// its connection object only for as long as that takes.
void closeInOrder(QTcpSocket *tcp)
{
    tcp->setParent(QCoreApplication::instance());
    tcp->setReadBufferSize(0);
    QObject::connect(tcp, &QTcpSocket::readyRead, tcp, [tcp] { tcp->readAll(); });
    QObject::connect(tcp, &QTcpSocket::disconnected, tcp, &QObject::deleteLater);
    // From the start: a peer that takes nothing more would keep the queued bytes, and the
    // socket, past any end.
    QTimer::singleShot(kClosingMilliseconds, tcp, &QTcpSocket::abort);
    const auto shutDown = [tcp] { ShutDownSending(tcp->socketDescriptor()); };
    if (tcp->bytesToWrite() == 0) {
        shutDown();
    } else {
        QObject::connect(tcp, &QTcpSocket::bytesWritten, tcp, [tcp, shutDown] {
            if (tcp->bytesToWrite() == 0)
                shutDown();
        });
    }
    closing.removeIf([](const QPointer<QTcpSocket> &other) { return !stillClosing(other); });
    closing.append(tcp);
    tcp->readAll();
}

} // namespace

void FinishClosing()
{
    QEventLoop loop;
    const auto check = [&loop] {
        if (std::none_of(closing.cbegin(), closing.cend(), stillClosing))
            loop.quit();
    };
    for (const QPointer<QTcpSocket> &tcp : std::as_const(closing)) {
        if (stillClosing(tcp))
            QObject::connect(tcp, &QTcpSocket::disconnected, &loop, check, Qt::QueuedConnection);
    }
    QTimer::singleShot(kClosingMilliseconds, &loop, &QEventLoop::quit);
    if (std::any_of(closing.cbegin(), closing.cend(), stillClosing))
        loop.exec();
    closing.clear();
}

TCustomWinSocket::TCustomWinSocket(QObject *parent)
    : QObject(parent)
{
    m_hold.setSingleShot(true);
    connect(&m_hold, &QTimer::timeout, this, &TCustomWinSocket::GiveUp);
    m_leaveWord.setSingleShot(true);
    connect(&m_leaveWord, &QTimer::timeout, this, &TCustomWinSocket::Interrupt);
    connect(&m_awake, &QTimer::timeout, this, &TCustomWinSocket::tick);
}

namespace {

constexpr int kTickMilliseconds = 1000;
// A tick this late means the process did not run meanwhile.
constexpr qint64 kStallMilliseconds = 3 * kTickMilliseconds;
// What is read this soon after a stall may have waited in the system all along.
constexpr qint64 kStaleMilliseconds = 1000;

} // namespace

void TCustomWinSocket::tick()
{
    const qint64 now = BootMilliseconds();
    if (now - m_awakeAt > kStallMilliseconds)
        m_staleUntil = now + kStaleMilliseconds;
    m_awakeAt = now;
}

void TCustomWinSocket::GiveUp()
{
    if (!m_interrupted)
        return;
    m_interrupted = false;
    m_hold.stop();
    emit lost();
}

void TCustomWinSocket::PeerLeaves()
{
    m_peerLeaves = true;
    if (m_leaveWord.isActive()) {
        m_leaveWord.stop();
        emit closed();
    }
}

bool TCustomWinSocket::HeardWithin(int milliseconds) const
{
    return BootMilliseconds() - m_heardAt < milliseconds;
}

void TCustomWinSocket::NoteHeard()
{
    const qint64 now = BootMilliseconds();
    // Read on waking, before or after the first tick: it came before the stall.
    if (Resumable() && (now - m_awakeAt > kStallMilliseconds || now < m_staleUntil))
        return;
    m_heardAt = now;
}

TCustomWinSocket::~TCustomWinSocket()
{
    Release();
}

void TCustomWinSocket::Attach(QTcpSocket *tcp)
{
    Release();
    m_consumed = 0;
    m_sent = 0;
    m_kept.clear();
    m_keptFrom = 0;
    m_keptBytes = 0;
    ClearDelivered();
    m_holdMilliseconds = 0;
    m_paced = false;
    m_peerPacedFrom.reset();
    m_gameInProgress = true;
    m_peerTaken = 0;
    m_peerLeaves = false;
    m_sentBeforeGap = ~quint64(0);
    wire(tcp);
    if (tcp->state() == QAbstractSocket::ConnectedState)
        onConnected();
    if (tcp->bytesAvailable() > 0)
        scheduleRead();
}

void TCustomWinSocket::wire(QTcpSocket *tcp)
{
    m_tcp = tcp;
    m_ended = false;
    m_waited = 0;
    NoteHeard();
    // Bounded, so that a peer sending while the reader waits is held back by TCP instead
    // of filling memory; nothing is lost, the rest stays with the system until read.
    tcp->setReadBufferSize(readBufferSize);
    connect(tcp, &QTcpSocket::connected, this, &TCustomWinSocket::onConnected);
    connect(tcp, &QTcpSocket::readyRead, this, [this] {
        NoteHeard();
        scheduleRead();
    });
    connect(tcp, &QTcpSocket::errorOccurred, this, &TCustomWinSocket::onError);
    connect(tcp, &QTcpSocket::disconnected, this, &TCustomWinSocket::onError);
}

void TCustomWinSocket::Release()
{
    m_connected = false;
    m_readQueued = false;
    m_interrupted = false;
    m_handedOver = false;
    m_hold.stop();
    m_leaveWord.stop();
    m_awake.stop();
    m_waiting.clear();
    m_waitingBytes = 0;
    ClearDelivered();
    if (m_watchFd != kNoSocket) {
        CloseSocket(m_watchFd);
        m_watchFd = kNoSocket;
    }
    QTcpSocket *tcp = m_tcp;
    m_tcp = nullptr;
    if (!tcp)
        return;
    tcp->disconnect(this);
    // An attempt that is not connected yet ends at once: closing it later would let a
    // handshake that completes afterwards reach the host.
    if (tcp->state() != QAbstractSocket::ConnectedState) {
        tcp->abort();
        tcp->deleteLater();
        return;
    }
    closeInOrder(tcp);
}

QByteArray TCustomWinSocket::ReceivedText(qsizetype limit) const
{
    if (!m_delivered.IsEmpty())
        return m_interrupted ? QByteArray() : limit < 0 ? m_delivered.First() : m_delivered.First().left(limit);
    // A socket the peer closed may have let go of what it held.
    if (!m_tcp || !m_tcp->isReadable())
        return {};
    const qint64 available = m_tcp->bytesAvailable();
    return m_tcp->peek(limit < 0 ? available : qMin<qint64>(limit, available));
}

void TCustomWinSocket::Consume(qsizetype count)
{
    if (!m_delivered.IsEmpty() && !m_interrupted && count > 0) {
        m_takenJoinable = false;
        NoteConsumed(m_delivered.Take(count));
        if (Pending() > 0)
            scheduleRead();
        return;
    }
    if (!m_tcp || count <= 0)
        return;
    const qint64 bound = m_tcp->readBufferSize();
    const bool wasFull = m_tcp->bytesAvailable() >= bound;
    m_takenJoinable = !m_peerPacedFrom || m_consumed < *m_peerPacedFrom;
    m_tcp->skip(count);
    NoteConsumed(count);
    // Qt stops reading from the system while its buffer is full, and a skip does not start
    // it again; setting the bound anew does.
    if (wasFull) {
        m_tcp->setReadBufferSize(0);
        m_tcp->setReadBufferSize(bound);
    }
    // What is left is announced at once, so that it is read even while the reader of this
    // message keeps a modal box open.
    if (m_tcp->bytesAvailable() > 0)
        scheduleRead();
}

void TCustomWinSocket::NoteConsumed(qsizetype count)
{
    m_consumed += quint64(count);
    m_waited = 0;
    emit taken();
}

qsizetype TCustomWinSocket::Pending() const
{
    if (m_interrupted)
        return 0;
    if (!m_delivered.IsEmpty())
        return m_delivered.First().size();
    return m_tcp && m_tcp->isReadable() ? qsizetype(m_tcp->bytesAvailable()) : 0;
}

void TCustomWinSocket::AnnounceReceived()
{
    if (Pending() > 0)
        scheduleRead();
}

void TCustomWinSocket::AskBinding(const QByteArray &token)
{
    emit bindingAsked(token);
}

void TCustomWinSocket::Wait()
{
    if (m_waited == 0)
        m_waited = Pending();
}

qsizetype TCustomWinSocket::SendText(const QByteArray &bytes)
{
    if (!m_connected)
        return 0;
    if (m_interrupted && m_handedOver) {
        m_waiting.append(bytes);
        m_waitingBytes += bytes.size();
        return bytes.size();
    }
    // Closed by the peer, the connection may yet turn out to be interrupted.
    if (m_interrupted || m_leaveWord.isActive()) {
        keep(bytes);
        return bytes.size();
    }
    if (!m_tcp || m_tcp->state() != QAbstractSocket::ConnectedState) {
        int code = SendOnClosedError();
        emit sendFailed(code);
        if (code != 0)
            throw ESocketError(SocketErrorText(code, QStringLiteral("send")));
        return 0;
    }
    if (m_paced && (m_sent > m_peerTaken || !m_waiting.isEmpty())) {
        m_waiting.append(bytes);
        m_waitingBytes += bytes.size();
        while (m_waitingBytes > kMaxKept)
            sendWaiting();
        return bytes.size();
    }
    return write(bytes);
}

qsizetype TCustomWinSocket::write(const QByteArray &bytes)
{
    const qsizetype written = m_tcp->write(bytes);
    keep(bytes.first(std::max<qsizetype>(written, 0)));
    // Hand the bytes to the system now rather than after the window has repainted.
    m_tcp->flush();
    return written;
}

// The first send that waits its turn.
void TCustomWinSocket::sendWaiting()
{
    const QByteArray bytes = m_waiting.takeFirst();
    m_waitingBytes -= bytes.size();
    write(bytes);
}

QList<QByteArray> TCustomWinSocket::Undelivered() const
{
    return KeptSince(m_sentBeforeGap).value_or(QList<QByteArray>()) + m_waiting;
}

void TCustomWinSocket::SetGameInProgress(bool inProgress)
{
    if (inProgress == m_gameInProgress)
        return;
    m_gameInProgress = inProgress;
    emit gameInProgressChanged(inProgress);
}

void TCustomWinSocket::SetPaced(bool paced)
{
    m_paced = paced;
}

void TCustomWinSocket::SetPeerPacedFrom(quint64 sent)
{
    if (!m_peerPacedFrom)
        m_peerPacedFrom = sent;
}

// Kept whether or not the peer can resume, so that what went before the two ends agreed
// on it can be sent again too.
void TCustomWinSocket::keep(const QByteArray &bytes)
{
    m_sent += quint64(bytes.size());
    m_kept.append(bytes);
    m_keptBytes += bytes.size();
    while (m_keptBytes > kMaxKept && m_kept.size() > 1) {
        m_keptFrom += quint64(m_kept.constFirst().size());
        m_keptBytes -= m_kept.constFirst().size();
        m_kept.removeFirst();
    }
}

void TCustomWinSocket::SetResumable(int holdMilliseconds)
{
    m_holdMilliseconds = holdMilliseconds;
    m_awakeAt = BootMilliseconds();
    m_awake.start(kTickMilliseconds);
    // It was just agreed with the peer.
    NoteHeard();
}

void TCustomWinSocket::Acknowledge(quint64 peerReceived)
{
    if (peerReceived > m_sent)
        return;
    m_peerTaken = std::max(m_peerTaken, peerReceived);
    sendWaitingTurn();
    while (!m_kept.isEmpty() && m_keptFrom + quint64(m_kept.constFirst().size()) <= peerReceived) {
        m_keptFrom += quint64(m_kept.constFirst().size());
        m_keptBytes -= m_kept.constFirst().size();
        m_kept.removeFirst();
    }
}

// What waits goes out once the transport is back: between two paced ends one send at a
// time, once the peer has taken all before it; otherwise all of it.
void TCustomWinSocket::sendWaitingTurn()
{
    if (m_interrupted || !m_tcp || m_tcp->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_paced) {
        if (!m_waiting.isEmpty() && m_peerTaken == m_sent)
            sendWaiting();
        return;
    }
    while (!m_waiting.isEmpty())
        sendWaiting();
}

std::optional<QList<QByteArray>> TCustomWinSocket::HandOver(quint64 peerReceived)
{
    std::optional<QList<QByteArray>> lacking = KeptSince(peerReceived);
    if (!m_interrupted || !lacking)
        return std::nullopt;
    Acknowledge(peerReceived);
    m_handedOver = true;
    return lacking;
}

std::optional<QList<QByteArray>> TCustomWinSocket::KeptSince(quint64 peerReceived) const
{
    if (peerReceived < m_keptFrom || peerReceived > m_sent)
        return std::nullopt;
    QList<QByteArray> since;
    quint64 start = m_keptFrom;
    for (const QByteArray &sent : m_kept) {
        const quint64 end = start + quint64(sent.size());
        if (end > peerReceived)
            since.append(start >= peerReceived ? sent : sent.sliced(qsizetype(peerReceived - start)));
        start = end;
    }
    return since;
}

bool TCustomWinSocket::Deliver(const QByteArray &bytes)
{
    if (!m_interrupted || bytes.isEmpty() || m_delivered.Bytes() + bytes.size() > kMaxKept)
        return false;
    m_delivered.Append(bytes);
    return true;
}

void TCustomWinSocket::ClearDelivered()
{
    m_delivered.Clear();
}

void TCustomWinSocket::Interrupt()
{
    if (!m_connected || m_interrupted || !Resumable())
        return;
    m_readQueued = false;
    m_leaveWord.stop();
    m_sentBeforeGap = std::min(m_sentBeforeGap, m_sent);
    // What waited its turn goes to the peer with what is sent in the gap, once it is back.
    for (const QByteArray &bytes : std::exchange(m_waiting, {}))
        keep(bytes);
    m_waitingBytes = 0;
    DropTransport();
    // Noticed only after the hold, as by a computer that slept through it: there is no gap
    // to wait out, the connection is lost at once.
    const qint64 left = m_holdMilliseconds - (BootMilliseconds() - m_heardAt);
    if (left <= 0) {
        emit lost();
        return;
    }
    m_interrupted = true;
    m_hold.start(int(left));
    emit interrupted();
}

void TCustomWinSocket::DropTransport()
{
    if (m_watchFd != kNoSocket) {
        CloseSocket(m_watchFd);
        m_watchFd = kNoSocket;
    }
    if (QTcpSocket *tcp = std::exchange(m_tcp, nullptr)) {
        tcp->disconnect(this);
        tcp->abort();
        tcp->deleteLater();
    }
}

void TCustomWinSocket::TakenUp()
{
    m_interrupted = false;
    m_hold.stop();
    m_sentBeforeGap = ~quint64(0);
    m_peerLeaves = false;
    m_heardAt = BootMilliseconds();
    m_handedOver = false;
    sendWaitingTurn();
    QPointer<TCustomWinSocket> self(this);
    emit resumed();
    if (self && Pending() > 0)
        scheduleRead();
}

bool TCustomWinSocket::Resume(QTcpSocket *tcp)
{
    if (!m_interrupted || tcp->state() != QAbstractSocket::ConnectedState)
        return false;
    tcp->setParent(this);
    wire(tcp);
    setUpConnected();
    TakenUp();
    return true;
}

void TCustomWinSocket::onConnected()
{
    m_connected = true;
    setUpConnected();
    emit connected();
}

void TCustomWinSocket::setUpConnected()
{
    m_tcp->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    TurnOnKeepAlive(m_tcp->socketDescriptor());
    // A second descriptor for the same socket lets us ask the kernel, after Qt has closed
    // its own, whether the peer closed in order or reset the connection.
    m_watchFd = WatchConnection(m_tcp->socketDescriptor());
}

bool TCustomWinSocket::peerReset() const
{
    return m_watchFd != kNoSocket && EndedByReset(m_watchFd);
}

void TCustomWinSocket::onError()
{
    if (m_ended || !m_tcp)
        return;
    const auto error = m_tcp->error();
    if (!m_connected) {
        if (m_tcp->state() == QAbstractSocket::UnconnectedState && error != QAbstractSocket::UnknownSocketError) {
            m_ended = true;
            emit failed(ErrorNumberOf(error));
        }
        return;
    }
    m_ended = true;
    if (error == QAbstractSocket::RemoteHostClosedError || error == QAbstractSocket::UnknownSocketError) {
        if (!peerReset()) {
            if (Resumable() && !m_peerLeaves)
                awaitLeaveWord();
            else
                peerClosed();
            return;
        }
    }
    if (Resumable()) {
        Interrupt();
        return;
    }
    emit failed(ErrorNumberOf(error));
}

// What the peer sent before it closed is read first, as with any close.
void TCustomWinSocket::awaitLeaveWord()
{
    QPointer<TCustomWinSocket> self(this);
    deliverPendingReads();
    if (!self || m_interrupted || !m_connected)
        return;
    m_sentBeforeGap = std::min(m_sentBeforeGap, m_sent);
    m_leaveWord.start(kLeaveWordMilliseconds);
}

void TCustomWinSocket::scheduleRead()
{
    if (m_readQueued)
        return;
    m_readQueued = true;
    // Delivered from the event loop rather than inside readyRead: a handler that opens a
    // modal box would otherwise keep this socket from announcing further data.
    QMetaObject::invokeMethod(this, &TCustomWinSocket::deliverRead, Qt::QueuedConnection);
}

void TCustomWinSocket::deliverRead()
{
    if (!m_readQueued)
        return;
    m_readQueued = false;
    // A burst of messages is read a few dozen at a time, so that one turn of the event
    // loop does useful work yet clicks and repaints still come in between.
    constexpr int kReadsPerTurn = 64;
    QPointer<TCustomWinSocket> self(this);
    for (int read = 0; read < kReadsPerTurn; ++read) {
        if (Pending() == 0)
            return;
        const quint64 before = m_consumed;
        emit readyRead();
        if (!self || m_consumed == before)
            return;
    }
}

void TCustomWinSocket::deliverPendingReads()
{
    QPointer<TCustomWinSocket> self(this);
    m_readQueued = false;
    while (self && Pending() > 0) {
        const quint64 before = m_consumed;
        emit readyRead();
        if (!self || m_consumed == before)
            return;
    }
}

void TCustomWinSocket::peerClosed()
{
    QPointer<TCustomWinSocket> self(this);
    deliverPendingReads();
    if (self)
        emit closed();
}
