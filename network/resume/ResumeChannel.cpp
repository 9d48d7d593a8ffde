// SPDX-License-Identifier: MIT
#include "network/resume/ResumeChannel.h"

#include "platform/WinSocket.h"

#include <QMessageAuthenticationCode>
#include <QWebSocket>

#include <utility>

// Ties a WebSocket side channel to the game connection it watches. Pongs, text and binary frames
// each count as a sign of life for the heartbeat and the watched connection; "bye" and "ack" lines
// are handled here, while other lines go out as lineReceived. Silence, a lost socket and an
// orderly close all meet in end(), which interrupts the connection if it is still watched and
// emits ended once. The proof and the following secret are both made from one secret and one
// challenge, and their differing prefixes keep the two results apart.
QByteArray ResumeProof(const QByteArray &secret, const QByteArray &challenge)
{
    return QMessageAuthenticationCode::hash("proof " + challenge, secret, QCryptographicHash::Sha256).toHex();
}

// The digest is 64 hex digits, of which the first 32 are kept. The secret's text itself is the
// key, not bytes decoded from it, so both ends must hold the same characters.
QByteArray NextSecret(const QByteArray &secret, const QByteArray &challenge)
{
    return QMessageAuthenticationCode::hash("next " + challenge, secret, QCryptographicHash::Sha256).toHex().first(32);
}

ResumeChannel::ResumeChannel(std::unique_ptr<QWebSocket> socket, int silenceMilliseconds, QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
    , m_heartbeat(silenceMilliseconds)
    , m_playing(Heartbeat::Within(silenceMilliseconds))
{
    // The unique_ptr is the sole owner: a QObject parent left in place would delete the socket as
    // well.
    m_socket->setParent(nullptr);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxFrame);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxFrame);
    connect(m_socket.get(), &QWebSocket::pong, this, [this] {
        m_heartbeat.Heard();
        if (m_connection)
            m_connection->NoteHeard();
    });
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &ResumeChannel::heard);
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        m_heartbeat.Heard();
        if (m_connection)
            m_connection->NoteHeard();
        emit dataReceived(bytes);
    });
    connect(m_socket.get(), &QWebSocket::disconnected, this, &ResumeChannel::end);
    connect(&m_heartbeat, &Heartbeat::pingDue, this, &ResumeChannel::beat);
    connect(&m_heartbeat, &Heartbeat::wentSilent, this, &ResumeChannel::silent);
    // Still connecting, the attempt's own time limits apply.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_heartbeat.Start();
    else
        connect(m_socket.get(), &QWebSocket::connected, &m_heartbeat, &Heartbeat::Start);
}

ResumeChannel::~ResumeChannel()
{
    // Disconnected first, since abort() can emit disconnected, and end() would then run on an
    // object being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

// An end that leaves on purpose says so first: the peer then takes the game connection's
// close for a leave instead of a drop.
void ResumeChannel::Leave()
{
    // Let go before anything is sent, so that end(), reached through the close, has no connection
    // to interrupt.
    m_connection = nullptr;
    Send(ChannelLineKind::Bye);
    // Writing may have found the connection reset, and closed it.
    if (m_socket->isValid()) {
        m_socket->close();
        m_socket->flush();
    }
}

void ResumeChannel::Send(ChannelLineKind kind, QByteArrayView argument)
{
    if (!m_socket->isValid())
        return;
    m_socket->sendTextMessage(QString::fromLatin1(ChannelLineText(kind, argument)));
    m_socket->flush();
}

void ResumeChannel::SendData(const QByteArray &bytes)
{
    if (!m_socket->isValid())
        return;
    m_socket->sendBinaryMessage(bytes);
    m_socket->flush();
}

void ResumeChannel::Watch(TCustomWinSocket *connection)
{
    m_connection = connection;
    m_heartbeat.Heard();
    connection->NoteHeard();
    // BetweenGames is read each time the pace is set, so a value put there before Watch applies
    // from the start, a later one from the next change.
    const auto pace = [this](bool inProgress) { m_heartbeat.SetCadence(inProgress ? m_playing : BetweenGames); };
    pace(connection->GameInProgress());
    connect(connection, &TCustomWinSocket::gameInProgressChanged, this, pace);
    if (connection->Paced())
        connect(connection, &TCustomWinSocket::taken, this, [this] {
            if (m_ackQueued)
                return;
            // Stays set until the queued call runs: five messages taken in one burst give one
            // line, with the total as it stands by then.
            m_ackQueued = true;
            // Once the reader is done with what it read now: one line for a burst.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_ackQueued = false;
                    Acknowledge();
                },
                Qt::QueuedConnection);
        });
}

void ResumeChannel::Acknowledge()
{
    if (m_connection)
        Send(ChannelLineKind::Ack, QByteArray::number(m_connection->ReceivedTotal()));
}

void ResumeChannel::Refuse(int closeCode)
{
    // The close handshake gets a moment; a peer that never answers it is cut off.
    constexpr int kCloseMilliseconds = 2000;
    m_connection = nullptr;
    // Cuts off whoever listens for ended, so it must come before the connect below. From here the
    // channel sees to its own deletion, at its end or after the time limit, whichever comes first.
    disconnect(this, &ResumeChannel::ended, nullptr, nullptr);
    connect(this, &ResumeChannel::ended, this, &QObject::deleteLater);
    QTimer::singleShot(kCloseMilliseconds, this, &QObject::deleteLater);
    m_socket->close(QWebSocketProtocol::CloseCode(closeCode));
}

void ResumeChannel::beat()
{
    m_socket->ping();
    Acknowledge();
}

void ResumeChannel::silent()
{
    if (m_connection)
        m_connection->Interrupt();
    m_socket->abort();
    // abort() may have come here already through disconnected; m_ended makes the second call do
    // nothing.
    end();
}

void ResumeChannel::heard(const QString &text)
{
    m_heartbeat.Heard();
    if (m_connection)
        m_connection->NoteHeard();
    const ChannelLine said = ParseChannelLine(text.toLatin1());
    if (said.kind == ChannelLineKind::Bye) {
        // Taken out before the call, so the close that follows a "bye" is not treated as a drop in
        // end().
        if (TCustomWinSocket *connection = std::exchange(m_connection, nullptr))
            connection->PeerLeaves();
        return;
    }
    if (said.kind == ChannelLineKind::Ack) {
        if (const std::optional<quint64> received = said.Number(); received && m_connection)
            m_connection->Acknowledge(*received);
        return;
    }
    emit lineReceived(said);
}

void ResumeChannel::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_heartbeat.Stop();
    if (m_connection)
        m_connection->Interrupt();
    emit ended(m_socket->closeCode() == QWebSocketProtocol::CloseCode(kRefusedCloseCode));
}
