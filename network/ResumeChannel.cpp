// SPDX-License-Identifier: MIT
#include "network/ResumeChannel.h"

#include "platform/WinSocket.h"

#include <QWebSocket>

#include <cerrno>

ResumeChannel::ResumeChannel(std::unique_ptr<QWebSocket> socket, int silenceMilliseconds, QObject *parent)
    : QObject(parent)
    , m_socket(std::move(socket))
    , m_heartbeat(silenceMilliseconds)
{
    m_socket->setParent(nullptr);
    m_socket->setMaxAllowedIncomingFrameSize(kMaxFrame);
    m_socket->setMaxAllowedIncomingMessageSize(kMaxFrame);
    connect(m_socket.get(), &QWebSocket::pong, &m_heartbeat, &Heartbeat::Heard);
    connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &ResumeChannel::heard);
    connect(m_socket.get(), &QWebSocket::binaryMessageReceived, this, [this](const QByteArray &bytes) {
        m_heartbeat.Heard();
        emit data(bytes);
    });
    connect(m_socket.get(), &QWebSocket::disconnected, this, &ResumeChannel::end);
    connect(&m_heartbeat, &Heartbeat::ping, this, &ResumeChannel::beat);
    connect(&m_heartbeat, &Heartbeat::silent, this, &ResumeChannel::silent);
    // Still connecting, the attempt's own time limits apply.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_heartbeat.Start();
    else
        connect(m_socket.get(), &QWebSocket::connected, &m_heartbeat, &Heartbeat::Start);
}

// An end that leaves on purpose says so first: the peer then leaves the game connection to
// its own close instead of taking the channel's end for a drop.
ResumeChannel::~ResumeChannel()
{
    m_socket->disconnect(this);
    Send("bye");
    // Writing may have found the connection reset, and closed it.
    if (m_socket->isValid()) {
        m_socket->close();
        m_socket->flush();
    }
    m_socket->abort();
}

void ResumeChannel::Send(const QByteArray &line)
{
    if (!m_socket->isValid())
        return;
    m_socket->sendTextMessage(QString::fromLatin1(line));
    m_socket->flush();
}

void ResumeChannel::SendData(const QByteArray &bytes)
{
    if (!m_socket->isValid())
        return;
    m_socket->sendBinaryMessage(bytes);
    m_socket->flush();
}

void ResumeChannel::Watch(TCustomWinSocket *seat)
{
    m_seat = seat;
    m_heartbeat.Heard();
}

void ResumeChannel::Refuse()
{
    // The close handshake gets a moment; a peer that never answers it is cut off.
    constexpr int kCloseMilliseconds = 2000;
    m_seat = nullptr;
    disconnect(this, &ResumeChannel::gone, nullptr, nullptr);
    connect(this, &ResumeChannel::gone, this, &QObject::deleteLater);
    QTimer::singleShot(kCloseMilliseconds, this, &QObject::deleteLater);
    m_socket->close(QWebSocketProtocol::CloseCode(kRefusedCloseCode));
}

void ResumeChannel::beat()
{
    m_socket->ping();
    if (m_seat)
        Send("ack " + QByteArray::number(m_seat->ReceivedTotal()));
}

void ResumeChannel::silent()
{
    if (m_seat)
        m_seat->Interrupt(ETIMEDOUT);
    m_socket->abort();
    end();
}

void ResumeChannel::heard(const QString &text)
{
    m_heartbeat.Heard();
    const QByteArray bytes = text.toLatin1();
    if (bytes == "bye") {
        m_seat = nullptr;
        return;
    }
    if (bytes.startsWith("ack ")) {
        bool number = false;
        const quint64 received = bytes.sliced(4).toULongLong(&number);
        if (number && m_seat)
            m_seat->Acknowledge(received);
        return;
    }
    emit line(bytes);
}

void ResumeChannel::end()
{
    if (m_ended)
        return;
    m_ended = true;
    m_heartbeat.Stop();
    if (m_seat)
        m_seat->Interrupt(ECONNRESET);
    emit gone(m_socket->closeCode() == QWebSocketProtocol::CloseCode(kRefusedCloseCode));
}
