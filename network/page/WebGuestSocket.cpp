// SPDX-License-Identifier: MIT
#include "network/page/WebGuestSocket.h"

#include "platform/Codepage.h"

#include <QCoreApplication>
#include <QTimer>
#include <QWebSocket>

#include <optional>

namespace {

// Carries the game's messages over a QWebSocket that may be replaced during this object's life. An
// arriving frame is put into wire form, checked and queued by receive, then read one message at a
// time through ReceivedText and Consume; SendText goes the other way and keeps what it sends for a
// resumption. A null m_socket means there is no transport: the connection is interrupted until
// ResumeOver attaches another, or it was released.
constexpr int kCloseMilliseconds = 2000;
// What one unread message costs the host beyond its bytes: a flood of empty frames is
// counted by the memory it takes, not by its few bytes.
constexpr qsizetype kUnreadMessageBytes = 64;

} // namespace

WebGuestSocket::WebGuestSocket(std::unique_ptr<QWebSocket> socket, PageMessageCheck isPageMessage,
                               Heartbeat::Cadence playing, Heartbeat::Cadence idle, QObject *parent)
    : TCustomWinSocket(parent)
    , m_isPageMessage(isPageMessage)
    , m_playing(playing)
    , m_idle(idle)
    , m_heartbeat(playing)
{
    connect(&m_heartbeat, &Heartbeat::pingDue, this, [this] {
        if (m_socket)
            m_socket->ping();
    });
    // Aborting makes the socket report its disconnection, so closedByPage decides whether this
    // silence is an interruption or the end.
    connect(&m_heartbeat, &Heartbeat::wentSilent, this, [this] {
        if (m_socket)
            m_socket->abort();
    });
    attach(socket.release());
    SetConnected();
}

// Shared by the constructor and ResumeOver. The socket becomes this object's child, and the
// closing flag and heartbeat start afresh, as they describe one transport only.
void WebGuestSocket::attach(QWebSocket *socket)
{
    m_socket = socket;
    m_closing = false;
    m_heartbeat.Start();
    m_socket->setParent(this);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxFrameBytes);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxFrameBytes);
    connect(m_socket, &QWebSocket::pong, this, [this] {
        m_heartbeat.Heard();
        NoteHeard();
    });
    connect(m_socket, &QWebSocket::textMessageReceived, this, &WebGuestSocket::receive);
    connect(m_socket, &QWebSocket::binaryMessageReceived, this,
            [this] { Refuse(QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text only")); });
    connect(m_socket, &QWebSocket::aboutToClose, this, [this] { m_closing = true; });
    connect(m_socket, &QWebSocket::disconnected, this, &WebGuestSocket::closedByPage);
}

// Only a page that closes normally has left; one reloaded, put to sleep or cut off may be
// coming back.
void WebGuestSocket::closedByPage()
{
    // The close code alone can read as normal on a connection that was merely cut, so a closing
    // must have been seen as well.
    const bool leftNormally = m_closing && m_socket && m_socket->closeCode() == QWebSocketProtocol::CloseCodeNormal;
    if (Resumable() && !leftNormally)
        Interrupt();
    else
        peerClosed();
}

void WebGuestSocket::DropTransport()
{
    TCustomWinSocket::DropTransport();
    m_heartbeat.Stop();
    m_unread.Clear();
    if (QWebSocket *socket = m_socket) {
        m_socket = nullptr;
        // Disconnected before the abort, whose signal would otherwise enter closedByPage again.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void WebGuestSocket::SetGameInProgress(bool inProgress)
{
    TCustomWinSocket::SetGameInProgress(inProgress);
    m_heartbeat.SetCadence(inProgress ? m_playing : m_idle);
}

void WebGuestSocket::SendNotice(const QByteArray &line)
{
    if (m_socket)
        m_socket->sendTextMessage(QStringLiteral("0$") + QString::fromLatin1(line));
}

bool WebGuestSocket::ResumeOver(std::unique_ptr<QWebSocket> socket, quint64 pageReceived)
{
    // The page may be back before its old WebSocket was noticed as broken.
    Interrupt();
    const std::optional<QList<QByteArray>> lacking = KeptSince(pageReceived);
    // Tested before the socket is released: on failure the unique_ptr still owns it and destroys
    // it.
    if (!Interrupted() || !lacking)
        return false;
    attach(socket.release());
    SendNotice("taken " + QByteArray::number(ReceivedTotal()));
    // Sent directly, because SendText would keep these messages a second time.
    for (const QByteArray &bytes : *lacking)
        m_socket->sendTextMessage(FromWire(bytes));
    m_socket->flush();
    TakenUp();
    return true;
}

WebGuestSocket::~WebGuestSocket()
{
    Release();
}

void WebGuestSocket::receive(const QString &frame)
{
    m_heartbeat.Heard();
    NoteHeard();
    QByteArray message = ToWire(frame);
    if (!m_isPageMessage(message)) {
        Refuse(QWebSocketProtocol::CloseCodeWrongDatatype, QStringLiteral("not one message of the game"));
        return;
    }
    // A message of 36 bytes costs 100, so 10485 of them fit into the 1048576 allowed and the next
    // one is refused.
    if (m_unread.Bytes() + (m_unread.Count() + 1) * kUnreadMessageBytes + message.size() > kMaxUnread) {
        Refuse(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("too much unread"));
        return;
    }
    m_unread.Append(message);
    scheduleRead();
}

// The browser learns why; the host sees the guest leave, as when a copy disconnects.
void WebGuestSocket::Refuse(int closeCode, const QString &reason)
{
    if (!m_socket)
        return;
    // m_socket stays set here, since its disconnection must still reach closedByPage.
    m_unread.Clear();
    m_socket->close(QWebSocketProtocol::CloseCode(closeCode), reason);
}

QByteArray WebGuestSocket::ReceivedText(qsizetype limit) const
{
    if (m_unread.IsEmpty())
        return {};
    return limit < 0 ? m_unread.First() : m_unread.First().left(limit);
}

void WebGuestSocket::Consume(qsizetype count)
{
    if (m_unread.IsEmpty() || count <= 0)
        return;
    NoteConsumed(m_unread.Take(count));
    // A read shows only the first message, and no further frame need arrive to prompt reading the
    // rest.
    if (!m_unread.IsEmpty())
        scheduleRead();
}

qsizetype WebGuestSocket::Pending() const
{
    return m_unread.IsEmpty() ? 0 : m_unread.First().size();
}

qsizetype WebGuestSocket::SendText(const QByteArray &bytes)
{
    // An interrupted connection still accepts messages: they are only kept, reported as sent in
    // full, and follow once ResumeOver succeeds.
    if (!Connected() || (!m_socket && !Interrupted()))
        return 0;
    keep(bytes);
    if (m_socket) {
        m_socket->sendTextMessage(FromWire(bytes));
        m_socket->flush();
    }
    return bytes.size();
}

void WebGuestSocket::Release()
{
    TCustomWinSocket::Release();
    m_heartbeat.Stop();
    m_unread.Clear();
    // Cleared at once, so that a second call, such as the destructor's after an explicit release,
    // finds nothing left to close.
    QWebSocket *socket = m_socket;
    m_socket = nullptr;
    if (!socket)
        return;
    socket->disconnect(this);
    // A connection cut off has no close handshake left to make.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        return socket->deleteLater();
    // The close handshake outlives this connection object, as a TCP close does, for a
    // bounded time: a browser that never answers it is cut off.
    socket->setParent(QCoreApplication::instance());
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    // The socket is the timer's context: if the handshake ends first and the socket is deleted,
    // the timer never fires.
    QTimer::singleShot(kCloseMilliseconds, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->close();
}
