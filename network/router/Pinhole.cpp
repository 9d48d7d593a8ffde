// SPDX-License-Identifier: MIT
#include "network/router/Pinhole.h"

#include "network/LocalAddresses.h"
#include "network/router/DefaultGateway.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <utility>

namespace {

// Gets a TCP port of this computer's global IPv6 address opened on the router, by UPnP first and
// by PCP where that fails. Search picks the gateways and the address; each UPnP step is then
// started from the answer to the one before, up to AddByUpnp, while UsePcp draws a nonce and
// MapByPcp sends the request. A grant from either protocol passes through Granted. m_via tells
// Renew and TryNext which protocol is in use, and m_pinholeId and m_mappedByPcp tell Remove what
// to take back.
constexpr char kPcpVersion = 2;
constexpr char kPcpMap = 1;
constexpr char kTcp = 6;
// The 24 bytes of the common PCP header and the 36 of a MAP, whose first field is the nonce.
constexpr qsizetype kPcpMapSize = 60;
constexpr qsizetype kPcpNonceAt = 24;
constexpr qsizetype kPcpNonceSize = 12;

} // namespace

Pinhole::Pinhole(QObject *parent, quint32 leaseSeconds)
    : RouterMapping(parent, leaseSeconds)
{
}

Pinhole::~Pinhole()
{
    // Called while the object is still a Pinhole: in the base class's destructor, a call to
    // Remove() would no longer reach the override here.
    CloseAll({this}, QDeadlineTimer(kRemovalMilliseconds));
}

void Pinhole::Open(quint16 port, quint16 fallback)
{
    Open(port);
    m_fallback = fallback;
}

void Pinhole::Search()
{
    m_gateway = DefaultGateway();
    m_gateway6 = DefaultGateway6();
    m_address = m_gateway6.isNull() ? QHostAddress() : InternetAddress6(m_gateway6.scopeId());
    m_noAddress = m_address.isNull();
    // m_noAddress lets ReportNothing tell this case from a router that opened nothing.
    if (m_noAddress)
        return GiveUpSoon();
    // Only the UPnP search needs the IPv4 gateway; PCP speaks to the IPv6 one, so it can still be
    // tried.
    if (m_gateway.isNull())
        return UsePcp();
    m_via = Via::Upnp;
    auto *search = new GatewaySearch(m_gateway, this);
    connect(search, &GatewaySearch::finished, this, [this](const QUrl &description) {
        if (description.isEmpty())
            UsePcp();
        else
            Describe(description);
    });
    Start(search);
}

// The description comes over IPv4, where the router answered the search; its firewall's
// control is asked over IPv6, so that the router sees the address the pinhole is for.
void Pinhole::Describe(const QUrl &description)
{
    static const QStringList services {QStringLiteral("urn:schemas-upnp-org:service:WANIPv6FirewallControl:1")};
    auto *get = new HttpExchange(description, {}, {}, this);
    connect(get, &HttpExchange::finished, this, [this, description](int status, const QByteArray &body) {
        const std::optional<UpnpService> service = status == 200 ? FindService(body, description, m_gateway, services) : std::nullopt;
        if (!service)
            return UsePcp();
        m_service = *service;
        AddByUpnp();
    });
    Start(get);
}

void Pinhole::AddByUpnp()
{
    // The empty remote host and remote port 0 are wildcards, letting in any sender from any port;
    // protocol 6 is TCP.
    HttpExchange *add = Soap("AddPinhole", "<RemoteHost></RemoteHost><RemotePort>0</RemotePort><InternalClient>"
                                               + m_address.toString().toLatin1() + "</InternalClient><InternalPort>"
                                               + QByteArray::number(m_port) + "</InternalPort><Protocol>6</Protocol><LeaseTime>"
                                               + QByteArray::number(m_askedLease) + "</LeaseTime>");
    connect(add, &HttpExchange::finished, this, [this](int status, const QByteArray &body) {
        const QByteArray id = XmlValue(body, u"UniqueID").toLatin1();
        bool numeric = false;
        // An id has to be a number of 16 bits: "17" is kept, while an empty value or "70000"
        // counts as a failure even with status 200.
        id.toUShort(&numeric);
        if (status != 200 || !numeric)
            return Failed();
        m_pinholeId = id;
        Granted(m_askedLease, m_address, m_port);
    });
    Start(add);
}

// A router that lost the pinhole (it restarted, say) refuses to update it: it is added again.
void Pinhole::UpdateByUpnp()
{
    HttpExchange *update = Soap("UpdatePinhole", "<UniqueID>" + m_pinholeId + "</UniqueID><NewLeaseTime>"
                                                     + QByteArray::number(m_askedLease) + "</NewLeaseTime>");
    connect(update, &HttpExchange::finished, this, [this](int status, const QByteArray &) {
        // An answer such as 500 leads to a new pinhole; status 0 goes to Failed() instead, with
        // nothing added.
        if (status == 200)
            Granted(m_askedLease, m_address, m_port);
        else if (status != 0)
            AddByUpnp();
        else
            Failed();
    });
    Start(update);
}

void Pinhole::UsePcp()
{
    m_via = Via::Pcp;
    // Drawn once for each turn to PCP, not for each request: Renew goes straight to MapByPcp, so
    // the router sees the same nonce and extends the mapping it has.
    m_pcpNonce.resize(kPcpNonceSize);
    QRandomGenerator::system()->generate(m_pcpNonce.begin(), m_pcpNonce.end());
    MapByPcp();
}

// RFC 6887: a MAP of TCP for this computer's address and port, the same external port
// suggested, no external address; the nonce names the mapping in its renewals and removal.
QByteArray Pinhole::PcpRequest(quint32 lifetime) const
{
    // Fields not written below stay zero. Numbers go in network order: a lifetime of 7200 fills
    // bytes 4 to 7 with 00 00 1C 20, and port 5000 puts 13 88 at 40 (internal) and again at 42
    // (suggested external).
    QByteArray request(kPcpMapSize, '\0');
    request[0] = kPcpVersion;
    request[1] = kPcpMap;
    qToBigEndian(lifetime, request.data() + 4);
    const Q_IPV6ADDR client = m_address.toIPv6Address();
    std::copy(std::begin(client.c), std::end(client.c), request.begin() + 8);
    std::copy(m_pcpNonce.cbegin(), m_pcpNonce.cend(), request.begin() + kPcpNonceAt);
    request[36] = kTcp;
    qToBigEndian(m_port, request.data() + 40);
    qToBigEndian(m_port, request.data() + 42);
    return request;
}

void Pinhole::MapByPcp()
{
    auto *map = new NatPmpExchange(m_gateway6, PcpRequest(m_askedLease), kPcpMapSize, this, m_address);
    connect(map, &NatPmpExchange::finished, this, [this](const QByteArray &answer) {
        // The answer has to repeat the nonce, the protocol and the internal port of the request,
        // or it is not taken as the answer to this mapping.
        if (answer.isEmpty() || answer.mid(kPcpNonceAt, kPcpNonceSize) != m_pcpNonce || answer[36] != kTcp
            || qFromBigEndian<quint16>(answer.constData() + 40) != m_port)
            return Failed();
        const QHostAddress assigned(reinterpret_cast<const quint8 *>(answer.constData() + 44));
        // The lease and external port are those the router granted, which may differ from what was
        // asked. An assigned address that is not global is no use to a friend, so this computer's
        // own is reported instead.
        Granted(qFromBigEndian<quint32>(answer.constData() + 4), assigned.isGlobal() ? assigned : m_address,
                qFromBigEndian<quint16>(answer.constData() + 42));
    });
    // Set before any answer: the router may have made the mapping even if its reply is lost, and
    // Remove must then still ask for its deletion.
    m_mappedByPcp = true;
    Start(map);
}

void Pinhole::Granted(quint32 lease, const QHostAddress &address, quint16 port)
{
    if (Mapped(lease))
        emit opened(address, port);
}

void Pinhole::Renew()
{
    if (m_via == Via::Upnp)
        UpdateByUpnp();
    else
        MapByPcp();
}

bool Pinhole::TryNext()
{
    if (m_via != Via::Upnp)
        return false;
    // Changes m_via to Pcp, so the next call returns false and the attempts end.
    UsePcp();
    return true;
}

void Pinhole::ReportNothing()
{
    // The fallback is emptied as it is taken, so it is tried once: with 5000 and then 6000 both
    // unopened, the second pass here emits the null address and 0.
    if (m_noAddress)
        emit foundNoAddress();
    else if (const quint16 fallback = std::exchange(m_fallback, 0))
        Open(fallback);
    else
        emit opened({}, 0);
}

void Pinhole::Remove()
{
    // Both records are looked at whatever m_via says, because a turn from UPnP to PCP leaves the
    // pinhole's id in place. Each is cleared as it is read, so a second call does not ask for the
    // same removal again.
    if (const QByteArray id = std::exchange(m_pinholeId, {}); !id.isEmpty()) {
        HttpExchange *remove = Soap("DeletePinhole", "<UniqueID>" + id + "</UniqueID>");
        connect(remove, &HttpExchange::finished, this, [this, remove] { Removed(remove); });
        AddRemoval(remove);
    }
    if (std::exchange(m_mappedByPcp, false)) {
        // In PCP a lifetime of 0 deletes the mapping, which the router matches by the nonce it was
        // made with.
        auto *remove = new NatPmpExchange(m_gateway6, PcpRequest(0), kPcpMapSize, this, m_address);
        connect(remove, &NatPmpExchange::finished, this, [this, remove] { Removed(remove); });
        AddRemoval(remove);
    }
}

HttpExchange *Pinhole::Soap(const QByteArray &action, const QByteArray &arguments)
{
    return SoapExchange(m_service, action, arguments, this, m_gateway6, m_address);
}
