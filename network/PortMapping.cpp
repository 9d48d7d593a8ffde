// SPDX-License-Identifier: MIT
#include "network/PortMapping.h"

#include "network/RouterExchange.h"

#include <QXmlStreamReader>
#include <QtEndian>

#include <utility>

namespace {

constexpr int kShortestRenewalMilliseconds = 1000;

// The text of the first element of that name.
QString XmlValue(const QByteArray &xml, QStringView name)
{
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == name)
            return reader.readElementText().trimmed();
    }
    return {};
}

// RFC 6886: a mapping of TCP; lifetime 0 with external port 0 removes it.
QByteArray NatPmpMappingRequest(quint16 internalPort, quint16 externalPort, quint32 lifetime)
{
    QByteArray request(12, '\0');
    request[1] = 2;
    qToBigEndian(internalPort, request.data() + 4);
    qToBigEndian(externalPort, request.data() + 6);
    qToBigEndian(lifetime, request.data() + 8);
    return request;
}

} // namespace

PortMapping::PortMapping(QObject *parent, quint32 leaseSeconds)
    : QObject(parent)
    , m_askedLease(leaseSeconds)
{
    m_searchLimit.setSingleShot(true);
    connect(&m_searchLimit, &QTimer::timeout, this, &PortMapping::GiveUp);
    m_renewal.setSingleShot(true);
    connect(&m_renewal, &QTimer::timeout, this, [this] {
        if (m_via == Via::Upnp)
            MapByUpnp(m_askedLease);
        else
            MapByNatPmp();
    });
}

PortMapping::~PortMapping()
{
    CloseAll({this}, QDeadlineTimer(kRemovalMilliseconds));
}

void PortMapping::CloseAll(const QList<PortMapping *> &mappings, const QDeadlineTimer &deadline)
{
    QList<RouterExchange *> removals;
    for (PortMapping *mapping : mappings) {
        mapping->Close();
        removals += mapping->m_removals;
    }
    RouterExchange::WaitAll(removals, deadline);
    // The router had its time: what it has not answered is given up.
    for (PortMapping *mapping : mappings) {
        for (QObject *removal : std::exchange(mapping->m_removals, {}))
            mapping->Drop(removal);
    }
}

void PortMapping::Open(quint16 port)
{
    Close();
    m_port = port;
    m_externalPort = 0;
    m_searchLimit.start(kSearchMilliseconds);
    if (m_removals.isEmpty())
        Search();
}

void PortMapping::Close()
{
    m_searchLimit.stop();
    m_renewal.stop();
    StopExchanges();
    Remove();
}

// NAT-PMP's address request goes out with the UPnP search: UPnP is used where it answers,
// and where it does not, NAT-PMP's answer or refusal has come meanwhile.
void PortMapping::Search()
{
    m_gateway = DefaultGateway();
    m_via = Via::Upnp;
    m_natPmpAddress.reset();
    // No gateway: the search gives up at once, from the event loop as it would later.
    if (m_gateway.isNull()) {
        m_searchLimit.start(0);
        return;
    }
    auto *probe = new NatPmpExchange(m_gateway, QByteArray(2, '\0'), 12, this);
    connect(probe, &NatPmpExchange::Finished, this, [this](const QByteArray &answer) {
        m_natPmpAddress = answer;
        if (m_via == Via::NatPmp)
            MapByNatPmpAddress();
    });
    Drop(m_probe);
    m_probe = probe;
    auto *search = new GatewaySearch(m_gateway, this);
    connect(search, &GatewaySearch::Finished, this, [this](const QUrl &description) {
        if (description.isEmpty())
            UseNatPmp();
        else
            Describe(description);
    });
    Start(search);
}

void PortMapping::Describe(const QUrl &description)
{
    auto *get = new HttpExchange(description, {}, {}, this);
    connect(get, &HttpExchange::Finished, this, [this, get, description](int status, const QByteArray &body) {
        m_lanAddress = get->LocalAddress();
        if (status == 200 && FindControl(body, description))
            AskUpnpAddress();
        else
            UseNatPmp();
    });
    Start(get);
}

// The control URL of the gateway's WAN connection service, which must lie on the gateway.
bool PortMapping::FindControl(const QByteArray &description, const QUrl &location)
{
    static const QStringList services {QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:1"),
                                       QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:2"),
                                       QStringLiteral("urn:schemas-upnp-org:service:WANPPPConnection:1")};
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
        } else if (reader.isEndElement() && reader.name() == u"service" && services.contains(type)) {
            const QUrl url = base.resolved(QUrl(control));
            if (url.scheme() == QLatin1String("http") && QHostAddress(url.host()) == m_gateway) {
                m_control = url;
                m_serviceType = type.toLatin1();
                return true;
            }
        }
    }
    return false;
}

// The address first: a mapping made is never left behind by a failure after it.
void PortMapping::AskUpnpAddress()
{
    HttpExchange *ask = Soap("GetExternalIPAddress", {});
    connect(ask, &HttpExchange::Finished, this, [this](int status, const QByteArray &body) {
        const QHostAddress external(XmlValue(body, u"NewExternalIPAddress"));
        if (status != 200 || external.protocol() != QAbstractSocket::IPv4Protocol)
            return UseNatPmp();
        m_external = external;
        MapByUpnp(m_askedLease);
    });
    Start(ask);
}

// The arguments that name the mapping to the router.
QByteArray PortMapping::MappingKey() const
{
    return "<NewRemoteHost></NewRemoteHost><NewExternalPort>" + QByteArray::number(m_port)
        + "</NewExternalPort><NewProtocol>TCP</NewProtocol>";
}

void PortMapping::MapByUpnp(quint32 lease)
{
    HttpExchange *map = Soap("AddPortMapping",
                             MappingKey() + "<NewInternalPort>" + QByteArray::number(m_port)
                                 + "</NewInternalPort><NewInternalClient>" + m_lanAddress.toString().toLatin1()
                                 + "</NewInternalClient><NewEnabled>1</NewEnabled>"
                                   "<NewPortMappingDescription>Zenkaro Online</NewPortMappingDescription>"
                                   "<NewLeaseDuration>"
                                 + QByteArray::number(lease) + "</NewLeaseDuration>");
    // A refusal made nothing, and a router that did not answer may have made the mapping
    // all the same; another computer's mapping of the port must never be removed.
    const bool mappedBefore = std::exchange(m_mappedByUpnp, true);
    connect(map, &HttpExchange::Finished, this, [this, lease, mappedBefore](int status, const QByteArray &body) {
        constexpr auto kOnlyPermanentLeases = u"725";
        if (status != 0 && status != 200)
            m_mappedByUpnp = mappedBefore;
        if (status == 200)
            ReadUpnpLease(lease);
        else if (lease != 0 && XmlValue(body, u"errorCode") == kOnlyPermanentLeases)
            MapByUpnp(0);
        else
            Failed();
    });
    Start(map);
}

// The router may grant another lease than asked; where it does not say, the one asked.
void PortMapping::ReadUpnpLease(quint32 asked)
{
    HttpExchange *read = Soap("GetSpecificPortMappingEntry", MappingKey());
    connect(read, &HttpExchange::Finished, this, [this, asked](int status, const QByteArray &body) {
        bool known = false;
        const quint32 granted = XmlValue(body, u"NewLeaseDuration").toUInt(&known);
        Mapped(status == 200 && known ? granted : asked);
    });
    Start(read);
}

void PortMapping::UseNatPmp()
{
    m_via = Via::NatPmp;
    Drop(m_exchange);
    if (m_natPmpAddress)
        MapByNatPmpAddress();
}

void PortMapping::MapByNatPmpAddress()
{
    Drop(m_probe);
    if (m_natPmpAddress->isEmpty())
        return GiveUp();
    m_external = QHostAddress(qFromBigEndian<quint32>(m_natPmpAddress->constData() + 8));
    MapByNatPmp();
}

void PortMapping::MapByNatPmp()
{
    // A renewal asks for the external port granted before.
    const QByteArray request = NatPmpMappingRequest(m_port, m_externalPort ? m_externalPort : m_port, m_askedLease);
    auto *map = new NatPmpExchange(m_gateway, request, 16, this);
    connect(map, &NatPmpExchange::Finished, this, [this](const QByteArray &answer) {
        if (answer.isEmpty())
            return Failed();
        m_externalPort = qFromBigEndian<quint16>(answer.constData() + 10);
        Mapped(qFromBigEndian<quint32>(answer.constData() + 12));
    });
    m_mappedByNatPmp = true;
    Start(map);
}

// Lease 0: the mapping lasts until removed.
void PortMapping::Mapped(quint32 lease)
{
    StopExchanges();
    m_leaseEnd = lease ? QDeadlineTimer(qint64(lease) * 1000) : QDeadlineTimer(QDeadlineTimer::Forever);
    ScheduleRenewal();
    if (!m_searchLimit.isActive())
        return;
    m_searchLimit.stop();
    emit Opened(m_external, m_via == Via::Upnp ? m_port : m_externalPort);
}

// A failed search tries NAT-PMP after UPnP; a failed renewal tries again while the lease lasts.
void PortMapping::Failed()
{
    if (!m_searchLimit.isActive()) {
        Drop(m_exchange);
        ScheduleRenewal();
    } else if (m_via == Via::Upnp) {
        UseNatPmp();
    } else {
        GiveUp();
    }
}

void PortMapping::GiveUp()
{
    Close();
    emit Opened({}, 0);
}

void PortMapping::ScheduleRenewal()
{
    if (m_leaseEnd.isForever())
        return;
    const qint64 half = m_leaseEnd.remainingTime() / 2;
    if (half >= kShortestRenewalMilliseconds)
        m_renewal.start(std::chrono::milliseconds(half));
}

// Through both protocols at once where both may hold a mapping: a router that did not
// answer UPnP's request in time may have made the mapping all the same.
void PortMapping::Remove()
{
    if (std::exchange(m_mappedByUpnp, false)) {
        HttpExchange *remove = Soap("DeletePortMapping", MappingKey());
        connect(remove, &HttpExchange::Finished, this, [this, remove] { Removed(remove); });
        m_removals.append(remove);
    }
    if (std::exchange(m_mappedByNatPmp, false)) {
        auto *remove = new NatPmpExchange(m_gateway, NatPmpMappingRequest(m_port, 0, 0), 16, this);
        connect(remove, &NatPmpExchange::Finished, this, [this, remove] { Removed(remove); });
        m_removals.append(remove);
    }
}

// An Open that waited for the removals searches now.
void PortMapping::Removed(RouterExchange *removal)
{
    m_removals.removeOne(removal);
    removal->deleteLater();
    if (m_removals.isEmpty() && m_searchLimit.isActive())
        Search();
}

HttpExchange *PortMapping::Soap(const QByteArray &action, const QByteArray &arguments)
{
    const QByteArray body = "<?xml version=\"1.0\"?>\r\n"
                            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
        + action + " xmlns:u=\"" + m_serviceType + "\">" + arguments + "</u:" + action + "></s:Body></s:Envelope>\r\n";
    return new HttpExchange(m_control, m_serviceType + '#' + action, body, this);
}

void PortMapping::StopExchanges()
{
    Drop(m_exchange);
    Drop(m_probe);
}

void PortMapping::Start(QObject *exchange)
{
    Drop(m_exchange);
    m_exchange = exchange;
}

// The exchange may be the one whose signal is running.
void PortMapping::Drop(QObject *&exchange)
{
    if (!exchange)
        return;
    exchange->disconnect(this);
    exchange->deleteLater();
    exchange = nullptr;
}
