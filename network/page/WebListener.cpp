// SPDX-License-Identifier: MIT
#include "network/page/WebListener.h"

#include "network/page/ClientFrames.h"
#include "network/page/RequestLimit.h"
#include "platform/NativeSocket.h"
#include "platform/WinSocket.h"

#include <QHash>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>

namespace {

const QString kRequestLimit = QStringLiteral("requestLimit");
// How long a refused client has to read its answer.
constexpr int kRefusedMilliseconds = 1000;
// What one read of a connection may take in, at most, before its bytes are judged.
constexpr int kReceiveBufferBytes = 64 * 1024;

// The client an address stands for: an IPv4 address, or an IPv6 address's /64.
QHostAddress ClientOf(const QHostAddress &peer)
{
    bool mapped = false;
    const quint32 ipv4 = peer.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(ipv4);
    Q_IPV6ADDR bytes = peer.toIPv6Address();
    std::fill(std::begin(bytes.c) + 8, std::end(bytes.c), quint8(0));
    return QHostAddress(bytes);
}

QByteArray Refusal(RequestLimit::Verdict verdict)
{
    const QByteArray status = verdict == RequestLimit::Verdict::HasBody ? "413 Content Too Large"
        : verdict == RequestLimit::Verdict::HeaderTooLarge             ? "431 Request Header Fields Too Large"
                                                                       : "429 Too Many Requests";
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

// What is kept of a connection as its child, found by the name of its kind.
template<typename Kind>
struct Watch : QObject {
    explicit Watch(QTcpSocket *socket)
        : QObject(socket)
    {
        setObjectName(Kind::kName);
    }
    static Kind *Of(const QTcpSocket &socket)
    {
        return static_cast<Kind *>(socket.findChild<QObject *>(Kind::kName, Qt::FindDirectChildrenOnly));
    }
};

// What a connection sent so far, as the limit judges it.
struct RequestWatch : Watch<RequestWatch> {
    static inline const QString kName = QStringLiteral("requestWatch");
    using Watch::Watch;
    RequestLimit limit;
    // What the server left in the socket after the last arrival.
    qsizetype left = 0;
    // Told by a connection made after the server's reader.
    bool followsServer = false;
};

// Sees what arrived before the HTTP server does. A refused connection's bytes never reach
// the server: it is answered, its sending side closed, and what it still sends is dropped
// until it closes too, for a moment at most. Each byte is judged once: what the server has
// not taken yet stays in the socket, and shows again with the next arrival. A request that
// asked for the connection to end with its answer has it closed once the answer is out.
void WatchRequests(QTcpSocket *socket, QObject *server)
{
    auto *watch = new RequestWatch(socket);
    QObject::connect(socket, &QTcpSocket::readyRead, watch, [socket, server, watch] {
        if (!socket->isOpen())
            return;
        if (watch->limit.Refused())
            return void(socket->readAll());
        const QByteArray buffered = socket->peek(socket->bytesAvailable());
        const RequestLimit::Verdict verdict
            = watch->limit.Take(QByteArrayView(buffered).sliced(std::min(watch->left, buffered.size())));
        watch->left = buffered.size();
        if (verdict == RequestLimit::Verdict::Pass)
            return;
        QObject::disconnect(socket, &QTcpSocket::readyRead, server, nullptr);
        // The server kept the request begun so far; it will never read this socket again.
        if (socket->isTransactionStarted())
            socket->commitTransaction();
        socket->readAll();
        socket->write(Refusal(verdict));
        socket->flush();
        ShutDownSending(socket->socketDescriptor());
        if (auto *timeLimit = socket->findChild<QTimer *>(kRequestLimit, Qt::FindDirectChildrenOnly))
            timeLimit->start(kRefusedMilliseconds);
    });
    QObject::connect(socket, &QTcpSocket::bytesWritten, watch, [socket, watch] {
        if (watch->limit.EndsWithAnswer() && !watch->limit.Refused() && socket->bytesToWrite() == 0)
            socket->disconnectFromHost();
    });
}

// What a client sends once its request asked for a WebSocket, followed before the
// WebSocket's reader takes it: it is told of each arrival first, by a connection made
// before the reader's, and by one made after it of what the reader left in the socket.
struct FrameWatch : Watch<FrameWatch> {
    static inline const QString kName = QStringLiteral("frameWatch");
    using Watch::Watch;
    ClientFrames frames;
    // The bytes at the end of what the socket holds that were followed already.
    qsizetype followed = 0;
    bool broken = false;
};

void FollowFrames(QTcpSocket *socket, FrameWatch &watch)
{
    if (!socket->isOpen())
        return;
    if (watch.broken)
        return void(socket->readAll());
    const qsizetype held = socket->bytesAvailable();
    // The reader leaves a frame in the socket until its payload is whole: what arrives of
    // the payload is passed over unread, and only a new header is read, once per frame.
    qsizetype from = std::min(watch.followed, held);
    from += watch.frames.Skip(held - from);
    const bool masked = from == held || watch.frames.Take(QByteArrayView(socket->peek(held)).sliced(from));
    watch.followed = held;
    if (masked)
        return;
    watch.broken = true;
    socket->readAll();
    if (auto *webSocket = qobject_cast<QWebSocket *>(socket->parent())) {
        QMetaObject::invokeMethod(
            webSocket,
            [webSocket] { webSocket->close(QWebSocketProtocol::CloseCodeProtocolError, QStringLiteral("unmasked frame")); },
            Qt::QueuedConnection);
    }
}

} // namespace

// A crowd connecting at once is all taken in, to be judged by its shares rather than left to
// the kernel's queue, which would drop a friend's connection as readily as anyone's.
WebListener::WebListener(QObject *parent)
    : QTcpServer(parent)
{
    setListenBacklogSize(kMaxConnections);
}

void WebListener::serverBound()
{
    connect(this, &QTcpServer::newConnection, this, &WebListener::takenByServer, Qt::UniqueConnection);
}

// The server has just taken the connection and connected its reader: what is connected now
// runs after it, at each arrival.
void WebListener::takenByServer()
{
    for (QTcpSocket *socket : requests()) {
        auto *watch = RequestWatch::Of(*socket);
        if (!watch || watch->followsServer)
            continue;
        watch->followsServer = true;
        connect(socket, &QTcpSocket::readyRead, watch, [socket, watch] { watch->left = socket->bytesAvailable(); });
    }
}

// Runs after the server has let go of the connection's signals, and before the WebSocket
// server, in a call queued behind this one, reads the handshake and connects its reader.
void WebListener::upgrading(QTcpSocket *socket)
{
    QMetaObject::invokeMethod(
        socket,
        [socket] {
            if (!socket->isOpen())
                return;
            auto *watch = new FrameWatch(socket);
            const QByteArray buffered = socket->peek(socket->bytesAvailable());
            const qsizetype end = buffered.indexOf("\r\n\r\n");
            watch->broken = end < 0 || end + 4 < buffered.size();
            watch->followed = buffered.size();
            connect(socket, &QTcpSocket::readyRead, watch, [socket, watch] { FollowFrames(socket, *watch); });
        },
        Qt::QueuedConnection);
}

bool WebListener::handOver(QWebSocket &webSocket)
{
    bool waited = false;
    for (QTcpSocket *socket : requests()) {
        if (socket->peerPort() != webSocket.peerPort() || socket->peerAddress() != webSocket.peerAddress())
            continue;
        if (auto *watch = FrameWatch::Of(*socket)) {
            waited = !watch->broken;
            watch->followed = socket->bytesAvailable();
            connect(socket, &QTcpSocket::readyRead, watch, [socket, watch] { watch->followed = socket->bytesAvailable(); });
        }
        socket->setParent(&webSocket);
        delete socket->findChild<QTimer *>(kRequestLimit, Qt::FindDirectChildrenOnly);
        // A browser that vanished (a phone gone to sleep, its network gone) is noticed
        // as a copy would be.
        TurnOnKeepAlive(socket->socketDescriptor());
        // Every ping is answered at once: a peer that pings without reading would
        // have the answers pile up here.
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
            if (socket->bytesToWrite() > kMaxUnsentBytes)
                socket->abort();
        });
    }    return waited;
}

// A client at its own limit makes room from its own oldest request; when all are taken, the
// client that holds the most gives up its oldest request, as long as it holds more than the
// newcomer then would: nobody is pushed below what the newcomer gets.
bool WebListener::makeRoom(const QHostAddress &client)
{
    QHash<QHostAddress, int> held;
    for (const QPointer<QTcpSocket> &open : std::as_const(m_open))
        ++held[ClientOf(open->peerAddress())];
    const int own = held.value(client);
    if (own < kMaxPerAddress && m_open.size() < kMaxConnections)
        return true;
    const auto request = [this](const QPointer<QTcpSocket> &open) { return open->parent() == this; };
    QHostAddress from = client;
    if (own < kMaxPerAddress) {
        int most = own + 1;
        for (const QPointer<QTcpSocket> &open : std::as_const(m_open)) {
            const QHostAddress other = ClientOf(open->peerAddress());
            if (request(open) && held.value(other) > most) {
                most = held.value(other);
                from = other;
            }
        }
        if (from == client)
            return false;
    }
    for (const QPointer<QTcpSocket> &open : std::as_const(m_open)) {
        if (request(open) && ClientOf(open->peerAddress()) == from) {
            open->abort();
            return true;
        }
    }
    return false;
}

QList<QTcpSocket *> WebListener::requests() const
{
    return findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
}

void WebListener::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    m_open.removeIf([](const QPointer<QTcpSocket> &open) { return !open || open->state() != QAbstractSocket::ConnectedState; });
    if (!makeRoom(ClientOf(socket->peerAddress()))) {
        socket->abort();
        delete socket;
        return;
    }
    m_open.append(socket);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBufferBytes);
    WatchRequests(socket, parent());
    auto *limit = new QTimer(socket);
    limit->setObjectName(kRequestLimit);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, socket, &QTcpSocket::abort);
    limit->start(RequestMilliseconds);
    addPendingConnection(socket);
}
