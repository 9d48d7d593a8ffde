// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <memory>

class QWebSocket;
class TCustomWinSocket;

// What the host's side of the resumption asks of a connection that comes back by itself
// over a WebSocket of its own, as the browser's page does, rather than over a new game
// connection bound to a side channel.
class PageConnection {
public:
    // The page's connection to the host.
    virtual TCustomWinSocket *Connection() = 0;
    // A line for the page alone, outside the game's messages.
    virtual void SendNotice(const QByteArray &line) = 0;
    // Takes up the interrupted connection over the page's new WebSocket; false, and the
    // socket closed, when what the page lacks is no longer kept.
    virtual bool ResumeOver(std::unique_ptr<QWebSocket> socket, quint64 pageReceived) = 0;

protected:
    ~PageConnection() = default;
};
