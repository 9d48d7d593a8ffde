// SPDX-License-Identifier: MIT
#pragma once

#include "network/page/WebGuestSocket.h"
#include "network/resume/ResumeChannel.h"

#include <QObject>

class HostResume;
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
// and in bytes until it becomes a WebSocket (WebListener). The resumption beside it
// (HostResume) is handed what comes back after a drop: another copy of the game that
// joined, through "/resume", and the page itself, through "/ws?prove=1".
class WebGuest : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 8030;
    // The close code telling the page that another opponent already plays.
    static constexpr int kTakenCloseCode = 4000;

    // The page's link is watched as timings say, read as the server starts.
    WebGuest(TServerSocket *host, HostResume *resume, PageMessageCheck isPageMessage, const LinkTimings *timings,
             QObject *parent = nullptr);

    // 0: no web guest.
    quint16 Port = 0;
    // How long a connection may take to become a WebSocket.
    int RequestMilliseconds = 10000;

    // Starts listening on Port on every address; false when it cannot be opened.
    bool Start();
    void Stop();
    bool Active() const;
    // After a failed Start: whether another program holds the port.
    bool PortTaken() const;

private:
    TServerSocket *m_host;
    HostResume *m_resume;
    PageMessageCheck m_isPageMessage;
    const LinkTimings *m_timings;
    // Made on the first Start: a window that never serves the page does not pay for it.
    WebServer *m_server = nullptr;
};
