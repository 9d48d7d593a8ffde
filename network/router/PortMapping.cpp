// SPDX-License-Identifier: MIT
#include "network/router/PortMapping.h"

#include "network/router/DefaultGateway.h"

#include <QtEndian>

#include <utility>

namespace {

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
    : RouterMapping(parent, leaseSeconds)
{
}

PortMapping::~PortMapping()
{
    CloseAll({this}, QDeadlineTimer(kRemovalMilliseconds));
}

// NAT-PMP's address request goes out with the UPnP search: UPnP is used where it answers,
// and where it does not, NAT-PMP's answer or refusal has come meanwhile.
void PortMapping::Search()
{
    m_gateway = DefaultGateway();
    m_via = Via::Upnp;
    m_externalPort = 0;
    m_natPmpAddress.reset();
    if (m_gateway.isNull())
        return GiveUpSoon();
    auto *probe = new NatPmpExchange(m_gateway, QByteArray(2, '\0'), 12, this);
    connect(probe, &NatPmpExchange::finished, this, [this](const QByteArray &answer) {
        m_natPmpAddress = answer;
        if (m_via == Via::NatPmp)
            MapByNatPmpAddress();
    });
    Drop(m_probe);
    m_probe = probe;
    auto *search = new GatewaySearch(m_gateway, this);
    connect(search, &GatewaySearch::finished, this, [this](const QUrl &description) {
        if (description.isEmpty())
            UseNatPmp();
        else
            Describe(description);
    });
    Start(search);
}

void PortMapping::Renew()
{
    if (m_via == Via::Upnp)
        MapByUpnp(m_askedLease);
    else
        MapByNatPmp();
}

void PortMapping::Describe(const QUrl &description)
{
    static const QStringList services {QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:1"),
                                       QStringLiteral("urn:schemas-upnp-org:service:WANIPConnection:2"),
                                       QStringLiteral("urn:schemas-upnp-org:service:WANPPPConnection:1")};
    auto *get = new HttpExchange(description, {}, {}, this);
    connect(get, &HttpExchange::finished, this, [this, get, description](int status, const QByteArray &body) {
        m_lanAddress = get->LocalAddress();
        const std::optional<UpnpService> service = status == 200 ? FindService(body, description, m_gateway, services) : std::nullopt;
        if (!service)
            return UseNatPmp();
        m_service = *service;
        AskUpnpAddress();
    });
    Start(get);
}

// The address first: a mapping made is never left behind by a failure after it.
void PortMapping::AskUpnpAddress()
{
    HttpExchange *ask = Soap("GetExternalIPAddress", {});
    connect(ask, &HttpExchange::finished, this, [this](int status, const QByteArray &body) {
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
    connect(map, &HttpExchange::finished, this, [this, lease, mappedBefore](int status, const QByteArray &body) {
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
    connect(read, &HttpExchange::finished, this, [this, asked](int status, const QByteArray &body) {
        bool known = false;
        const quint32 granted = XmlValue(body, u"NewLeaseDuration").toUInt(&known);
        Granted(status == 200 && known ? granted : asked);
    });
    Start(read);
}

void PortMapping::UseNatPmp()
{
    m_via = Via::NatPmp;
    EndExchange();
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
    connect(map, &NatPmpExchange::finished, this, [this](const QByteArray &answer) {
        if (answer.isEmpty())
            return Failed();
        m_externalPort = qFromBigEndian<quint16>(answer.constData() + 10);
        Granted(qFromBigEndian<quint32>(answer.constData() + 12));
    });
    m_mappedByNatPmp = true;
    Start(map);
}

void PortMapping::Granted(quint32 lease)
{
    if (Mapped(lease))
        emit opened(m_external, m_via == Via::Upnp ? m_port : m_externalPort);
}

bool PortMapping::TryNext()
{
    if (m_via != Via::Upnp)
        return false;
    UseNatPmp();
    return true;
}

void PortMapping::ReportNothing()
{
    emit opened({}, 0);
}

// Through both protocols at once where both may hold a mapping: a router that did not
// answer UPnP's request in time may have made the mapping all the same.
void PortMapping::Remove()
{
    if (std::exchange(m_mappedByUpnp, false)) {
        HttpExchange *remove = Soap("DeletePortMapping", MappingKey());
        connect(remove, &HttpExchange::finished, this, [this, remove] { Removed(remove); });
        AddRemoval(remove);
    }
    if (std::exchange(m_mappedByNatPmp, false)) {
        auto *remove = new NatPmpExchange(m_gateway, NatPmpMappingRequest(m_port, 0, 0), 16, this);
        connect(remove, &NatPmpExchange::finished, this, [this, remove] { Removed(remove); });
        AddRemoval(remove);
    }
}

HttpExchange *PortMapping::Soap(const QByteArray &action, const QByteArray &arguments)
{
    return SoapExchange(m_service, action, arguments, this);
}

void PortMapping::StopExchanges()
{
    RouterMapping::StopExchanges();
    Drop(m_probe);
}
