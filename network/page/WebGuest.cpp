// SPDX-License-Identifier: MIT
#include "network/page/WebGuest.h"

#include "network/page/WebGuestSocket.h"
#include "network/page/WebListener.h"
#include "network/resume/HostResume.h"
#include "platform/ServerSocket.h"
#include "platform/WinSocket.h"

#include <QAbstractHttpServer>
#include <QCryptographicHash>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

namespace {

QByteArray resource(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The hash of an inline element's text, as a Content-Security-Policy source.
QByteArray inlineHash(const QByteArray &page, const QByteArray &tag)
{
    const QByteArray open = '<' + tag + '>';
    const qsizetype start = page.indexOf(open);
    const qsizetype end = page.indexOf("</" + tag + '>', start);
    if (start < 0 || end < 0)
        return "'none'";
    const QByteArray text = page.mid(start + open.size(), end - start - open.size());
    return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + '\'';
}

// An address, or a name that only the local network resolves: a public name may be
// pointed at this computer by another site (DNS rebinding), which would make that site's
// page the page's own origin.
bool namesThisComputer(const QString &host)
{
    if (host.isEmpty())
        return false;
    if (!QHostAddress(host).isNull())
        return true;
    return !host.contains(QLatin1Char('.')) || host.endsWith(QLatin1String(".local"), Qt::CaseInsensitive);
}

// The host a Host header names; empty when it is no plain host and port. User info is no
// part of a Host header: "evil.example:80@127.0.0.1" names no host.
QString hostOf(const QByteArray &hostHeader)
{
    QUrl url;
    url.setAuthority(QString::fromLatin1(hostHeader), QUrl::StrictMode);
    return url.isValid() && url.userInfo().isEmpty() ? url.host() : QString();
}

// The origin of a page loaded from that URL's host and port, as a browser writes it.
QString pageOrigin(const QUrl &requested)
{
    QUrl origin;
    origin.setScheme(QStringLiteral("http"));
    origin.setHost(requested.host());
    if (requested.port(80) != 80)
        origin.setPort(requested.port());
    return origin.toString(QUrl::FullyEncoded);
}

} // namespace

// The page's HTTP server, with its WebSocket; see WebGuest.
class WebServer : public QAbstractHttpServer {
public:
    WebServer(TServerSocket *host, HostResume *resume, PageMessageCheck isPageMessage, QObject *parent);

    bool Start(quint16 port, int requestMilliseconds, Heartbeat::Cadence playing, Heartbeat::Cadence idle);
    void Stop();
    bool Active() const;
    bool PortTaken() const;

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void takeWebSockets();
    void judge(std::unique_ptr<QWebSocket> socket, bool waited);

    TServerSocket *m_host;
    HostResume *m_resume;
    PageMessageCheck m_isPageMessage;
    WebListener *m_listener = nullptr;
    const QByteArray m_page;
    const QByteArray m_icon;
    const QByteArray m_hmac;
    QByteArray m_policy;
    Heartbeat::Cadence m_playing;
    Heartbeat::Cadence m_idle;
};

WebServer::WebServer(TServerSocket *host, HostResume *resume, PageMessageCheck isPageMessage, QObject *parent)
    : QAbstractHttpServer(parent)
    , m_host(host)
    , m_resume(resume)
    , m_isPageMessage(isPageMessage)
    , m_page(resource(QStringLiteral(":/web/index.html")))
    , m_icon(resource(QStringLiteral(":/web/icon.svg")))
    , m_hmac(resource(QStringLiteral(":/web/sha256.min.js")))
{
    m_policy = "default-src 'none'; script-src 'self' " + inlineHash(m_page, "script") + "; style-src "
        + inlineHash(m_page, "style")
        + "; img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
    connect(this, &QAbstractHttpServer::newWebSocketConnection, this, &WebServer::takeWebSockets);
}

bool WebServer::Start(quint16 port, int requestMilliseconds, Heartbeat::Cadence playing, Heartbeat::Cadence idle)
{
    m_playing = playing;
    m_idle = idle;
    if (Active())
        return true;
    if (!m_listener)
        m_listener = new WebListener(this);
    m_listener->RequestMilliseconds = requestMilliseconds;
    if (!m_listener->listen(QHostAddress::Any, port))
        return false;
    bind(m_listener);
    m_listener->serverBound();
    return true;
}

void WebServer::Stop()
{
    if (!m_listener)
        return;
    m_listener->close();
    for (QTcpSocket *socket : m_listener->requests())
        socket->abort();
    m_resume->Clear();
}

bool WebServer::Active() const
{
    return m_listener && m_listener->isListening();
}

bool WebServer::PortTaken() const
{
    return m_listener && m_listener->serverError() == QAbstractSocket::AddressInUseError;
}

bool WebServer::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // Taken without an answer: the server then hands the connection over as a WebSocket,
    // which is checked as it arrives. Until then its time limit runs.
    if (request.value("Upgrade").compare("websocket", Qt::CaseInsensitive) == 0
        && request.value("Connection").toLower().contains("upgrade")) {
        m_listener->upgrading(socket);
        return true;
    }
    QHttpServerResponder responder = makeResponder(request, socket);
    if (!namesThisComputer(hostOf(request.value("Host")))) {
        responder.write(QHttpServerResponder::StatusCode::MisdirectedRequest);
        return true;
    }
    const QString path = request.url().path();
    const bool get = request.method() == QHttpServerRequest::Method::Get;
    const QByteArray *body = !get ? nullptr
        : path == QLatin1String("/")          ? &m_page
        : path == QLatin1String("/icon.svg")  ? &m_icon
        : path == QLatin1String("/sha256.js") ? &m_hmac
                                              : nullptr;
    if (!body) {
        responder.write(QHttpServerResponder::StatusCode::NotFound);
        return true;
    }
    const QByteArray type = body == &m_page ? "text/html; charset=utf-8"
        : body == &m_icon                   ? "image/svg+xml"
                                            : "text/javascript; charset=utf-8";
    responder.write(*body,
                    {{"Content-Type", type},
                     {"Content-Security-Policy", m_policy},
                     {"X-Content-Type-Options", "nosniff"},
                     {"Referrer-Policy", "no-referrer"},
                     {"Cache-Control", "no-store"}});
    return true;
}

void WebServer::missingHandler(const QHttpServerRequest &request, QTcpSocket *socket)
{
    makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

// The WebSocket server looks at each handshake once more, in a call queued behind the one
// that made the WebSocket, and would read a connection closed before then: each is judged
// once that call has run. Its client sends no frame before the answer to its handshake is
// out, which takes a turn of the event loop after this.
void WebServer::takeWebSockets()
{
    while (hasPendingWebSocketConnections()) {
        QWebSocket *socket = nextPendingWebSocketConnection().release();
        socket->setParent(this);
        const bool waited = m_listener->handOver(*socket);
        QMetaObject::invokeMethod(
            this,
            [this, socket = QPointer<QWebSocket>(socket), waited] {
                if (!socket)
                    return;
                if (socket->state() != QAbstractSocket::ConnectedState)
                    return socket->deleteLater();
                socket->setParent(nullptr);
                judge(std::unique_ptr<QWebSocket>(socket.data()), waited);
            },
            Qt::QueuedConnection);
    }
}

void WebServer::judge(std::unique_ptr<QWebSocket> socket, bool waited)
{
    const QUrl requested = socket->requestUrl();
    // Exactly the page's origin, as the browser sends it: no other case, no user info,
    // path, query or fragment.
    const bool ownOrigin = socket->origin() == pageOrigin(requested);
    // Another copy of the game, never a page: a browser always names the page's origin.
    if (waited && requested.path() == QLatin1String("/resume") && socket->origin().isEmpty() && m_host->Active()) {
        m_resume->AnswerCopy(std::move(socket));
        return;
    }
    const bool ownPage = requested.path() == QLatin1String("/ws") && requested.userInfo().isEmpty()
        && namesThisComputer(requested.host()) && ownOrigin;
    const QUrlQuery query(requested);
    if (waited && ownPage && m_host->Active() && query.hasQueryItem(QStringLiteral("prove"))) {
        m_resume->AnswerPageClaim(std::move(socket));
        return;
    }
    auto *guest = new WebGuestSocket(std::move(socket), m_isPageMessage, m_playing, m_idle, this);
    if (!waited) {
        guest->Refuse(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("sent before the answer"));
        guest->deleteLater();
    } else if (!ownPage) {
        guest->Refuse(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("not this page"));
        guest->deleteLater();
    } else if (!m_host->Active()) {
        guest->Refuse(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("not hosting"));
        guest->deleteLater();
    } else if (!m_host->AcceptConnection(guest)) {
        guest->Refuse(WebGuest::kTakenCloseCode, QStringLiteral("taken"));
        guest->deleteLater();
    } else if (query.queryItemValue(QStringLiteral("resumable")) == QLatin1String("1")) {
        m_resume->KeepPage(guest);
    }
}

WebGuest::WebGuest(TServerSocket *host, HostResume *resume, PageMessageCheck isPageMessage,
                   const LinkTimings *timings, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_resume(resume)
    , m_isPageMessage(isPageMessage)
    , m_timings(timings)
{
}

bool WebGuest::Start()
{
    if (Port == 0)
        return false;
    if (!m_server)
        m_server = new WebServer(m_host, m_resume, m_isPageMessage, this);
    return m_server->Start(Port, RequestMilliseconds, m_timings->Playing(), m_timings->BetweenGames());
}

void WebGuest::Stop()
{
    if (m_server)
        m_server->Stop();
}

bool WebGuest::Active() const
{
    return m_server && m_server->Active();
}

bool WebGuest::PortTaken() const
{
    return m_server && m_server->PortTaken();
}
