// SPDX-License-Identifier: MIT
#pragma once

#include "network/Heartbeat.h"
#include "network/ResumeChannel.h"

#include <QObject>

class QByteArray;
class TCustomWinSocket;
class TServerSocket;
class WebServer;

// While the host waits for an opponent, serves the page through which a guest plays from a
// browser, and hands the page's WebSocket to the host as its one opponent. Served are the
// page at "/", its icon at "/icon.svg", the HMAC it proves itself with at "/sha256.js" (the
// js-sha256 library, as its author publishes it) and the WebSocket at "/ws"; anything else
// is 404.
// Only requests naming this computer by address or by a local name are answered, and the
// WebSocket only from the page's own origin, so that another site's page in a player's
// browser cannot join. Few connections at once, few from one address, each bounded in time
// and in bytes until it becomes a WebSocket (WebListener). Another copy of the game that
// joined keeps its game across a drop through "/resume" (ResumeDesk).
class TWebGuest : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 8030;
    static constexpr int kMaxConnections = 256;
    static constexpr int kMaxPerAddress = 8;
    // What may wait to be sent to a browser that does not read.
    static constexpr qint64 kMaxUnsentBytes = 1 << 20;
    // The close code telling the page that another opponent already plays.
    static constexpr int kTakenCloseCode = 4000;
    // Between games the browser is pinged rarely.
    static constexpr int kIdlePingMilliseconds = Heartbeat::kIdlePingMilliseconds;
    static constexpr int kIdleSilenceMilliseconds = Heartbeat::kIdleSilenceMilliseconds;

    explicit TWebGuest(TServerSocket *host, QObject *parent = nullptr);

    // 0: no web guest.
    quint16 Port = 0;
    // How long a connection may take to become a WebSocket.
    int RequestMilliseconds = 10000;
    // How long a browser may stay silent during a game, pings unanswered, before it counts
    // as gone; a guest copy's side channel is given as long.
    int SilenceMilliseconds = 9000;
    int IdlePingMilliseconds = kIdlePingMilliseconds;
    int IdleSilenceMilliseconds = kIdleSilenceMilliseconds;
    // How long a guest that dropped keeps its seat.
    int HoldMilliseconds = kHoldMilliseconds;

    // Starts listening on Port on every address; false when it cannot be opened.
    bool Start();
    void Stop();
    bool Active() const;
    // After a failed Start: whether another program holds the port.
    bool PortTaken() const;
    // The guest's game connection sent "4$" and this token.
    void Bound(const QByteArray &token, TCustomWinSocket *seat);

private:
    TServerSocket *m_host;
    // Made on the first Start: a window that never serves the page does not pay for it.
    WebServer *m_server = nullptr;
};
