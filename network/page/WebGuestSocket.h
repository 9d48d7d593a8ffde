// SPDX-License-Identifier: MIT
#pragma once

#include "network/Heartbeat.h"
#include "network/resume/PageConnection.h"
#include "platform/MessageQueue.h"
#include "platform/WinSocket.h"

#include <QByteArrayView>
#include <QList>
#include <QPointer>

#include <memory>

class QWebSocket;

// Whether a frame is exactly one message of the game that a page may send. The game's
// grammar lies above the services: the window gives it.
using PageMessageCheck = bool (*)(QByteArrayView frame);

// A guest playing from a browser, as one connection of the host: each WebSocket text frame
// carries exactly one message of the game, in UTF-8. A page that asked to come back after a
// drop (HostResume) is interrupted when its WebSocket breaks or is left by a reload, and
// ends the game only when it closes it normally. A frame that is not exactly one
// message, a binary frame, or more than the host has left unread while its boxes are open
// ends the connection. What the host sends in one piece is one message, and leaves in one
// frame.
class WebGuestSocket : public TCustomWinSocket, public PageConnection {
    Q_OBJECT

public:
    // Bytes of unread messages the host keeps for a browser while its boxes are open, each
    // message counted with what keeping it costs.
    static constexpr qsizetype kMaxUnread = 1 << 20;
    static constexpr quint64 kMaxFrameBytes = 64 * 1024;

    // A browser that neither answers pings nor sends anything for the silence of its cadence
    // is gone: its network dropped without a word, which TCP would notice only much later.
    // It joins as its first game begins and is pinged as playing says, between games as idle
    // says.
    WebGuestSocket(std::unique_ptr<QWebSocket> socket, PageMessageCheck isPageMessage, Heartbeat::Cadence playing,
                   Heartbeat::Cadence idle, QObject *parent = nullptr);
    ~WebGuestSocket() override;

    // The first unread message, in the game's code page.
    QByteArray ReceivedText(qsizetype limit = -1) const override;
    void Consume(qsizetype count) override;
    qsizetype SendText(const QByteArray &bytes) override;
    void Release() override;
    // Each frame is one message.
    bool MayJoinMessages() const override { return false; }
    void SetGameInProgress(bool inProgress) override;
    // Closes the WebSocket with the code and reason the browser is given.
    void Refuse(int closeCode, const QString &reason);
    // A frame for the page alone, outside the game's messages: "0$" and a line.
    void SendNotice(const QByteArray &line) override;
    // Takes up the interrupted connection over the page's new WebSocket: "0$taken N" tells
    // the page how much of what it sent the host has taken, then what the page lacks follows.
    // False, and the socket closed, when that is no longer kept.
    bool ResumeOver(std::unique_ptr<QWebSocket> socket, quint64 pageReceived) override;
    TCustomWinSocket *Connection() override { return this; }

protected:
    qsizetype Pending() const override;
    void DropTransport() override;

private:
    void attach(QWebSocket *socket);
    void receive(const QString &frame);
    void closedByPage();

    QPointer<QWebSocket> m_socket;
    PageMessageCheck m_isPageMessage;
    Heartbeat::Cadence m_playing;
    Heartbeat::Cadence m_idle;
    Heartbeat m_heartbeat;
    // A close handshake took place: a connection merely cut off has none.
    bool m_closing = false;
    MessageQueue m_unread;
};
