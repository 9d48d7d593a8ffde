// SPDX-License-Identifier: MIT
#include "support/LanImpostor.h"

#include <QMutexLocker>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTimer>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QHostAddress kSsdpGroup(u"239.255.255.250"_s);
// 200 MiB is 209715200 bytes, exactly 3200 chunks of 65536, so whole chunks add up to the
// announced length with nothing over.
constexpr qint64 kHugeBytes = 200LL * 1024 * 1024;
constexpr qint64 kHugeChunk = 64 * 1024;

const QByteArray kDescription = R"(<?xml version="1.0"?>
<root xmlns="urn:schemas-upnp-org:device-1-0"><specVersion><major>1</major><minor>0</minor></specVersion>
<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType><friendlyName>Router</friendlyName>
<UDN>uuid:5a3ba1f0-0000-4000-8000-000000000001</UDN><deviceList><device>
<deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType><UDN>uuid:5a3ba1f0-0000-4000-8000-000000000002</UDN>
<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
<UDN>uuid:5a3ba1f0-0000-4000-8000-000000000003</UDN><serviceList><service>
<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType><serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>
<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL><SCPDURL>/WANIPCn.xml</SCPDURL>
</service></serviceList></device></deviceList></device></deviceList></device></root>
)"_ba;

// One answer for every action: each reads the fields it wants.
const QByteArray kSoapAnswer = R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">
<s:Body><u:Response xmlns:u="urn:schemas-upnp-org:service:WANIPConnection:1">
<NewConnectionStatus>Connected</NewConnectionStatus><NewLastConnectionError>ERROR_NONE</NewLastConnectionError>
<NewUptime>1000</NewUptime><NewExternalIPAddress>203.0.113.66</NewExternalIPAddress>
<NewInternalPort>0</NewInternalPort><NewInternalClient>192.168.77.2</NewInternalClient><NewEnabled>1</NewEnabled>
<NewPortMappingDescription>Zenkaro Online</NewPortMappingDescription><NewLeaseDuration>3600</NewLeaseDuration>
</u:Response></s:Body></s:Envelope>
)"_ba;

// UPnP's error 725, OnlyPermanentLeasesSupported.
const QByteArray kOnlyPermanentLeases = R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">
<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>
<UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>725</errorCode>
<errorDescription>OnlyPermanentLeasesSupported</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>
)"_ba;

QByteArray HttpAnswer(const QByteArray &body, const QByteArray &status = "200 OK")
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nConnection: close\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace

// setns() moves only the calling thread, and a socket stays in the namespace where it was created,
// even after the thread has gone back. Sockets opened by the work therefore go on serving there
// while the caller runs at home. The result tells whether the namespace was entered, not whether
// the work succeeded.
bool InNamespace(const QString &name, const std::function<void()> &work)
{
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = ::open(qPrintable(u"/run/netns/"_s + name), O_RDONLY | O_CLOEXEC);
    // Without a way home the thread is not moved at all, as it could not come back.
    const bool entered = home >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0;
    if (entered) {
        work();
        ::setns(home, CLONE_NEWNET);
    }
    for (const int fd : {home, there}) {
        if (fd >= 0)
            ::close(fd);
    }
    return entered;
}

LanImpostor::LanImpostor(const Place &ssdp, const Place &web, Serving serving)
    : m_serving(serving)
{
    bool ready = InNamespace(web.space, [&] { m_web.listen(web.address); });
    ready = ready && InNamespace(ssdp.space, [&] {
        const QNetworkInterface interface = QNetworkInterface::interfaceFromName(ssdp.interface);
        m_listener.bind(QHostAddress::AnyIPv4, 1900, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
        m_listener.joinMulticastGroup(kSsdpGroup, interface);
        m_replier.bind(ssdp.address);
    });
    m_ready = ready && m_web.isListening() && m_listener.state() == QAbstractSocket::BoundState
        && m_replier.state() == QAbstractSocket::BoundState;

    connect(&m_listener, &QUdpSocket::readyRead, this, [this, location = u"http://%1:%2/rootDesc.xml"_s.arg(
                                                                 web.address.toString())
                                                                 .arg(m_web.serverPort())] {
        while (m_listener.hasPendingDatagrams()) {
            const QNetworkDatagram search = m_listener.receiveDatagram();
            if (!search.data().startsWith("M-SEARCH"))
                continue;
            ++m_searches;
            m_replier.writeDatagram("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\n"
                                    "ST: urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                                    "USN: uuid:5a3ba1f0-0000-4000-8000-000000000001::"
                                    "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\n"
                                    "EXT:\r\nSERVER: Linux UPnP/1.1 Router/1.0\r\nLOCATION: "
                                        + location.toLatin1() + "\r\n\r\n",
                                    search.senderAddress(), quint16(search.senderPort()));
        }
    });
    connect(&m_web, &QTcpServer::newConnection, &m_web, [this] {
        while (QTcpSocket *client = m_web.nextPendingConnection()) {
            {
                const QMutexLocker seen(&m_seen);
                ++m_requests;
            }
            connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
            Serve(client);
        }
    });
    m_web.moveToThread(&m_webThread);
    m_webThread.start();
}

// The web server and its connections end on their thread, and come back to this one to be
// destroyed with the rest.
LanImpostor::~LanImpostor()
{
    QMetaObject::invokeMethod(
        &m_web,
        [this, home = thread()] {
            m_web.close();
            qDeleteAll(m_web.findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly));
            m_web.moveToThread(home);
        },
        Qt::BlockingQueuedConnection);
    m_webThread.quit();
    m_webThread.wait();
}

int LanImpostor::Requests() const
{
    const QMutexLocker seen(&m_seen);
    return m_requests;
}

QStringList LanImpostor::Actions() const
{
    const QMutexLocker seen(&m_seen);
    return m_actions;
}

QStringList LanImpostor::Removals() const
{
    const QMutexLocker seen(&m_seen);
    return m_removals;
}

// Answers once the request's header is in.
void LanImpostor::Serve(QTcpSocket *client)
{
    connect(client, &QTcpSocket::readyRead, client, [this, client, request = QByteArray()]() mutable {
        if (request.contains("\r\n\r\n"))
            return void(client->readAll());
        request += client->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const auto drip = [client] {
            client->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n");
            auto *timer = new QTimer(client);
            connect(timer, &QTimer::timeout, client, [client] { client->write("<"); });
            timer->start(1000);
        };
        const qsizetype action = request.indexOf("#");
        const bool removal = request.contains("#DeletePortMapping");
        if (request.startsWith("POST") && action >= 0) {
            const QMutexLocker seen(&m_seen);
            m_actions << QString::fromLatin1(request.mid(action + 1, request.indexOf('"', action) - action - 1));
            if (removal)
                m_removals << u"asked"_s;
        }
        if (removal) {
            connect(client, &QTcpSocket::disconnected, client, [this] {
                const QMutexLocker seen(&m_seen);
                m_removals << u"ended"_s;
            });
        }
        const bool mapping = request.contains("#AddPortMapping");
        switch (m_serving) {
        case Serving::PermanentOnly:
            if (mapping && !request.contains("<NewLeaseDuration>0<")) {
                client->write(HttpAnswer(kOnlyPermanentLeases, "500 Internal Server Error"));
                client->disconnectFromHost();
                break;
            }
            [[fallthrough]];
        case Serving::SilentMapping:
            if (mapping)
                break;
            [[fallthrough]];
        case Serving::SlowRemoval:
            if (removal)
                return drip();
            [[fallthrough]];
        case Serving::Gateway:
            client->write(HttpAnswer(request.startsWith("GET") ? kDescription : kSoapAnswer));
            client->disconnectFromHost();
            break;
        case Serving::Slow:
            drip();
            break;
        case Serving::Huge: {
            client->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: "
                          + QByteArray::number(kHugeBytes) + "\r\n\r\n");
            // Written as the reader takes it, beginning once the header is out, so that this
            // side's memory stays small.
            connect(client, &QTcpSocket::bytesWritten, client, [client, sent = qint64(0)]() mutable {
                while (client->bytesToWrite() < 4 * kHugeChunk && sent < kHugeBytes) {
                    client->write(QByteArray(kHugeChunk, 'x'));
                    sent += kHugeChunk;
                }
            });
            break;
        }
        }
    });
}
