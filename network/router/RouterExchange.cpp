// SPDX-License-Identifier: MIT
#include "network/router/RouterExchange.h"

#include <QNetworkDatagram>
#include <QNetworkProxy>
#include <QXmlStreamReader>

#include <algorithm>
#include <optional>

namespace {

constexpr quint16 kNatPmpPort = 5351;
const QHostAddress kSsdpGroup(QStringLiteral("239.255.255.250"));
constexpr quint16 kSsdpPort = 1900;

struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// A chunked body once its last chunk came; nothing while it is incomplete or malformed.
std::optional<QByteArray> Dechunk(const QByteArray &data)
{
    QByteArray body;
    qsizetype at = 0;
    for (;;) {
        const qsizetype lineEnd = data.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        const qlonglong size = data.mid(at, lineEnd - at).split(';').constFirst().trimmed().toLongLong(&ok, 16);
        at = lineEnd + 2;
        if (!ok || size < 0 || size > data.size() - at - 2)
            return std::nullopt;
        if (size == 0)
            return body;
        body += data.mid(at, size);
        at += size + 2;
    }
}

// The value of a header among the lines of an HTTP or SSDP header; null when absent.
QByteArray HeaderValue(const QList<QByteArray> &lines, const QByteArray &name)
{
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

// The answer once it is whole: its length known and reached, its last chunk come, or the
// connection closed after the headers.
std::optional<HttpAnswer> WholeAnswer(const QByteArray &received, bool closed)
{
    const qsizetype headerEnd = received.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return std::nullopt;
    const QList<QByteArray> headerLines = received.left(headerEnd).split('\n');
    const QList<QByteArray> statusLine = headerLines.constFirst().simplified().split(' ');
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/"))
        return std::nullopt;
    HttpAnswer answer {statusLine[1].toInt(), received.mid(headerEnd + 4)};
    if (HeaderValue(headerLines, "transfer-encoding").toLower().contains("chunked")) {
        std::optional<QByteArray> body = Dechunk(answer.body);
        if (!body)
            return std::nullopt;
        answer.body = *body;
        return answer;
    }
    const QByteArray length = HeaderValue(headerLines, "content-length");
    if (!length.isNull()) {
        if (answer.body.size() < length.toLongLong())
            return std::nullopt;
        answer.body.truncate(length.toLongLong());
        return answer;
    }
    return closed ? std::optional(answer) : std::nullopt;
}

// The LOCATION of an SSDP answer to a search.
QUrl LocationOf(const QByteArray &datagram)
{
    const QList<QByteArray> lines = datagram.split('\n');
    if (!lines.constFirst().startsWith("HTTP/1.1 200"))
        return {};
    return QUrl(QString::fromLatin1(HeaderValue(lines, "location")), QUrl::StrictMode);
}

int MillisecondsLeft(const QDeadlineTimer &deadline)
{
    return int(std::max<qint64>(deadline.remainingTime(), 0));
}

} // namespace

QString XmlValue(const QByteArray &xml, QStringView name)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.readElementText().trimmed();
    }
    return {};
}

std::optional<UpnpService> FindService(const QByteArray &description, const QUrl &location, const QHostAddress &gateway,
                                       const QStringList &types)
{
    QXmlStreamReader reader(description);
    QUrl base = location;
    QString type;
    QString control;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == u"URLBase")
                base = location.resolved(QUrl(reader.readElementText().trimmed()));
            else if (reader.name() == u"service") {
                type.clear();
                control.clear();
            }
            else if (reader.name() == u"serviceType")
                type = reader.readElementText().trimmed();
            else if (reader.name() == u"controlURL")
                control = reader.readElementText().trimmed();
        } else if (reader.isEndElement() && reader.name() == u"service" && types.contains(type)) {
            const QUrl url = base.resolved(QUrl(control));
            if (url.scheme() == QLatin1String("http") && QHostAddress(url.host()) == gateway)
                return UpnpService {url, type.toLatin1()};
        }
    }
    return std::nullopt;
}

HttpExchange *SoapExchange(const UpnpService &service, const QByteArray &action, const QByteArray &arguments,
                           QObject *parent, const QHostAddress &server, const QHostAddress &from)
{
    const QByteArray body = "<?xml version=\"1.0\"?>\r\n"
                            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
        + action + " xmlns:u=\"" + service.type + "\">" + arguments + "</u:" + action + "></s:Body></s:Envelope>\r\n";
    return new HttpExchange(service.control, service.type + '#' + action, body, parent, server, from);
}

void BoundedExchange::Limit(int milliseconds, const std::function<void()> &timedOut)
{
    m_limit.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, timedOut);
    m_limit.start(milliseconds);
}

bool BoundedExchange::End()
{
    if (m_ended)
        return false;
    m_ended = true;
    m_limit.stop();
    return true;
}

HttpExchange::HttpExchange(const QUrl &url, const QByteArray &soapAction, const QByteArray &body, QObject *parent,
                           const QHostAddress &server, const QHostAddress &from)
    : RouterExchange(parent)
{
    const QHostAddress to = server.isNull() ? QHostAddress(url.host()) : server;
    QHostAddress unscoped = to;
    unscoped.setScopeId({});
    const QString host = to.protocol() == QAbstractSocket::IPv6Protocol ? u'[' + unscoped.toString() + u']' : to.toString();
    const QByteArray target = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    QByteArray request = (body.isEmpty() ? "GET " : "POST ") + (target.isEmpty() ? QByteArray("/") : target)
        + " HTTP/1.1\r\nHost: " + host.toLatin1() + ':' + QByteArray::number(url.port(80))
        + "\r\nConnection: close\r\n";
    if (!body.isEmpty())
        request += "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" + soapAction
            + "\"\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    request += "\r\n" + body;

    m_socket.setProxy(QNetworkProxy::NoProxy);
    // Qt reads no more than this from the kernel ahead of us.
    m_socket.setReadBufferSize(kMaxBytes + 1);
    connect(&m_socket, &QTcpSocket::connected, this, [this, request] {
        m_localAddress = m_socket.localAddress();
        m_socket.write(request);
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, [this] { Read(false); });
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] { Read(true); });
    // A blocking wait that ran out reports a time-out: the exchange's own limit decides.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError && error != QAbstractSocket::SocketTimeoutError)
            Finish(0, {});
    });
    Limit(kMilliseconds, [this] { Finish(0, {}); });
    if (!from.isNull() && !m_socket.bind(from)) {
        QMetaObject::invokeMethod(this, [this] { Finish(0, {}); }, Qt::QueuedConnection);
        return;
    }
    m_socket.connectToHost(to, quint16(url.port(80)));
}

// The socket's end signals its disconnection, which must not reach the members gone before it.
HttpExchange::~HttpExchange()
{
    m_socket.disconnect(this);
}

void RouterExchange::WaitAll(const QList<RouterExchange *> &exchanges, const QDeadlineTimer &deadline)
{
    constexpr qint64 kMomentMilliseconds = 10;
    for (bool waiting = true; waiting && !deadline.hasExpired();) {
        waiting = false;
        for (RouterExchange *exchange : exchanges) {
            if (exchange->Ended())
                continue;
            waiting = true;
            exchange->Wait(QDeadlineTimer(std::min(kMomentMilliseconds, deadline.remainingTime())));
        }
    }
}

void HttpExchange::Wait(const QDeadlineTimer &deadline)
{
    while (!Ended() && !deadline.hasExpired()) {
        const bool connected = m_socket.state() == QAbstractSocket::ConnectedState;
        if (!(connected ? m_socket.waitForReadyRead(MillisecondsLeft(deadline))
                        : m_socket.waitForConnected(MillisecondsLeft(deadline))))
            return;
    }
}

void HttpExchange::Read(bool closed)
{
    if (Ended())
        return;
    if (m_socket.isOpen())
        m_received += m_socket.read(kMaxBytes + 1 - m_received.size());
    if (m_received.size() > kMaxBytes)
        return Finish(0, {});
    if (const std::optional<HttpAnswer> answer = WholeAnswer(m_received, closed))
        return Finish(answer->status, answer->body);
    if (closed)
        Finish(0, {});
}

void HttpExchange::Finish(int status, const QByteArray &body)
{
    if (!End())
        return;
    m_socket.abort();
    emit finished(status, body);
}

NatPmpExchange::NatPmpExchange(const QHostAddress &gateway, const QByteArray &request, qsizetype answerSize,
                               QObject *parent, const QHostAddress &from)
    : RouterExchange(parent)
    , m_gateway(gateway)
    , m_request(request)
    , m_answerSize(answerSize)
{
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QUdpSocket::connected, this, &NatPmpExchange::Send);
    connect(&m_socket, &QUdpSocket::readyRead, this, &NatPmpExchange::Read);
    // A connected socket hears the gateway's "port unreachable": no NAT-PMP there.
    connect(&m_socket, &QUdpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::SocketTimeoutError)
            Finish({});
    });
    m_resend.setSingleShot(true);
    connect(&m_resend, &QTimer::timeout, this, &NatPmpExchange::Send);
    Limit(kMilliseconds, [this] { Finish({}); });
    if (!from.isNull() && !m_socket.bind(from)) {
        QMetaObject::invokeMethod(this, [this] { Finish({}); }, Qt::QueuedConnection);
        return;
    }
    m_socket.connectToHost(gateway, kNatPmpPort);
}

void NatPmpExchange::Wait(const QDeadlineTimer &deadline)
{
    while (!Ended() && !deadline.hasExpired()) {
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            if (!m_socket.waitForConnected(MillisecondsLeft(deadline)))
                return;
            continue;
        }
        const int wait = std::min(MillisecondsLeft(deadline), int(std::max(m_resend.remainingTime(), 0)));
        if (!m_socket.waitForReadyRead(wait) && m_socket.state() == QAbstractSocket::ConnectedState
            && m_resend.remainingTime() == 0)
            Send();
    }
}

void NatPmpExchange::Send()
{
    m_socket.write(m_request);
    m_resend.start(m_interval);
    m_interval *= 2;
}

void NatPmpExchange::Read()
{
    while (!Ended() && m_socket.hasPendingDatagrams()) {
        const qint64 size = m_socket.pendingDatagramSize();
        const QNetworkDatagram datagram = m_socket.receiveDatagram(m_answerSize);
        const QByteArray answer = datagram.data();
        if (size != m_answerSize || datagram.senderAddress() != m_gateway || datagram.senderPort() != kNatPmpPort
            || answer[0] != m_request[0] || quint8(answer[1]) != 128 + quint8(m_request[1]))
            continue;
        // NAT-PMP's result code takes both bytes, PCP's the second, after a reserved one.
        const bool success = answer[2] == 0 && answer[3] == 0;
        Finish(success ? answer : QByteArray());
    }
}

void NatPmpExchange::Finish(const QByteArray &answer)
{
    if (!End())
        return;
    m_resend.stop();
    m_socket.abort();
    emit finished(answer);
}

GatewaySearch::GatewaySearch(const QHostAddress &gateway, QObject *parent)
    : BoundedExchange(parent)
    , m_gateway(gateway)
{
    m_socket.setProxy(QNetworkProxy::NoProxy);
    connect(&m_socket, &QUdpSocket::readyRead, this, &GatewaySearch::Read);
    // A datagram may be lost: the search goes out a few times while it lasts.
    connect(&m_resend, &QTimer::timeout, this, &GatewaySearch::Send);
    Limit(kMilliseconds, [this] { Finish({}); });
    if (!m_socket.bind(QHostAddress::AnyIPv4, 0)) {
        QMetaObject::invokeMethod(this, [this] { Finish({}); }, Qt::QueuedConnection);
        return;
    }
    m_socket.setSocketOption(QAbstractSocket::MulticastTtlOption, 2);
    m_resend.start(kMilliseconds / 3);
    Send();
}

void GatewaySearch::Send()
{
    m_socket.writeDatagram("M-SEARCH * HTTP/1.1\r\n"
                           "HOST: 239.255.255.250:1900\r\n"
                           "MAN: \"ssdp:discover\"\r\n"
                           "MX: 1\r\n"
                           "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                           "\r\n",
                           kSsdpGroup, kSsdpPort);
}

void GatewaySearch::Read()
{
    while (!Ended() && m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram(2048);
        if (datagram.senderAddress() != m_gateway)
            continue;
        const QUrl location = LocationOf(datagram.data());
        if (location.scheme() == QLatin1String("http") && QHostAddress(location.host()) == m_gateway)
            Finish(location);
    }
}

void GatewaySearch::Finish(const QUrl &description)
{
    if (!End())
        return;
    m_resend.stop();
    m_socket.abort();
    emit finished(description);
}
