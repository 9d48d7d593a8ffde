// SPDX-License-Identifier: MIT
#include "network/PortMapping.h"

#include <miniupnpc/miniupnpc.h>
#include <miniupnpc/upnpcommands.h>
#include <natpmp.h>

#include <sys/select.h>

#include <QDeadlineTimer>
#include <QtEndian>

#include <functional>
#include <optional>

namespace {

// How long one UPnP discovery or one NAT-PMP exchange may take.
constexpr int kRequestMilliseconds = 2000;

struct Mapping {
    QHostAddress external;
    quint16 port = 0;
};

// One NAT-PMP request and its answer, with libnatpmp's retries cut off at the bound.
std::optional<natpmpresp_t> AskNatPmp(natpmp_t &natpmp, const std::function<int()> &send)
{
    if (send() < 0)
        return std::nullopt;
    const QDeadlineTimer deadline(kRequestMilliseconds);
    natpmpresp_t response {};
    while (!deadline.hasExpired()) {
        timeval wait {};
        if (getnatpmprequesttimeout(&natpmp, &wait) < 0)
            return std::nullopt;
        const qint64 left = deadline.remainingTime();
        if (wait.tv_sec * 1000 + wait.tv_usec / 1000 > left)
            wait = {time_t(left / 1000), suseconds_t(left % 1000 * 1000)};
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(natpmp.s, &readable);
        select(natpmp.s + 1, &readable, nullptr, nullptr, &wait);
        const int result = readnatpmpresponseorretry(&natpmp, &response);
        if (result != NATPMP_TRYAGAIN)
            return result < 0 ? std::nullopt : std::optional(response);
    }
    return std::nullopt;
}

} // namespace

// Blocking requests to the router; remembers how the port was opened so that it can close
// it the same way without discovering the router again.
class PortMapping::Router {
public:
    ~Router() { Forget(); }

    std::optional<Mapping> Map(quint16 port)
    {
        if (!m_upnp && !m_natPmp)
            m_upnp = Discover();
        if (m_upnp) {
            if (auto mapping = MapByUpnp(port))
                return mapping;
            Forget();
        }
        m_natPmp = true;
        if (auto mapping = MapByNatPmp(port))
            return mapping;
        m_natPmp = false;
        return std::nullopt;
    }

    void Unmap(quint16 port)
    {
        const QByteArray portText = QByteArray::number(port);
        if (m_upnp)
            UPNP_DeletePortMapping(m_urls.controlURL, m_data.first.servicetype, portText.constData(), "TCP", nullptr);
        else if (m_natPmp)
            NatPmp([port](natpmp_t &natpmp) {
                return AskNatPmp(natpmp, [&] { return sendnewportmappingrequest(&natpmp, NATPMP_PROTOCOL_TCP, port, 0, 0); });
            });
        Forget();
    }

private:
    bool Discover()
    {
        int error = 0;
        // One search for the gateway itself: searching for every kind of device in turn
        // would wait once per kind.
        UPNPDev *devices = upnpDiscoverDevice("urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                                              kRequestMilliseconds, nullptr, nullptr, 0, 0, 2, &error);
        const int found = UPNP_GetValidIGD(devices, &m_urls, &m_data, m_lanAddress, sizeof m_lanAddress);
        freeUPNPDevlist(devices);
        if (found == 0)
            return false;
        if (found != 1) {
            FreeUPNPUrls(&m_urls);
            return false;
        }
        return true;
    }

    std::optional<Mapping> MapByUpnp(quint16 port) const
    {
        // The address first: a mapping made is never left behind by a failure after it.
        char external[40] = {};
        if (UPNP_GetExternalIPAddress(m_urls.controlURL, m_data.first.servicetype, external) != UPNPCOMMAND_SUCCESS)
            return std::nullopt;
        const QByteArray portText = QByteArray::number(port);
        const QByteArray lease = QByteArray::number(kLeaseSeconds);
        if (UPNP_AddPortMapping(m_urls.controlURL, m_data.first.servicetype, portText.constData(), portText.constData(),
                                m_lanAddress, "Zenkaro Online", "TCP", nullptr, lease.constData())
            != UPNPCOMMAND_SUCCESS)
            return std::nullopt;
        return Mapping {QHostAddress(QString::fromLatin1(external)), port};
    }

    static std::optional<Mapping> MapByNatPmp(quint16 port)
    {
        return NatPmp([port](natpmp_t &natpmp) -> std::optional<Mapping> {
            const auto address = AskNatPmp(natpmp, [&] { return sendpublicaddressrequest(&natpmp); });
            if (!address)
                return std::nullopt;
            const auto mapped = AskNatPmp(natpmp, [&] {
                return sendnewportmappingrequest(&natpmp, NATPMP_PROTOCOL_TCP, port, port, kLeaseSeconds);
            });
            if (!mapped)
                return std::nullopt;
            return Mapping {QHostAddress(qFromBigEndian(address->pnu.publicaddress.addr.s_addr)),
                            mapped->pnu.newportmapping.mappedpublicport};
        });
    }

    template<typename Exchange>
    static auto NatPmp(Exchange exchange) -> decltype(exchange(std::declval<natpmp_t &>()))
    {
        natpmp_t natpmp {};
        if (initnatpmp(&natpmp, 0, 0) < 0)
            return {};
        auto result = exchange(natpmp);
        closenatpmp(&natpmp);
        return result;
    }

    void Forget()
    {
        if (m_upnp)
            FreeUPNPUrls(&m_urls);
        m_upnp = false;
        m_natPmp = false;
    }

    bool m_upnp = false;
    bool m_natPmp = false;
    UPNPUrls m_urls {};
    IGDdatas m_data {};
    char m_lanAddress[64] = {};
};

PortMapping::PortMapping(QObject *parent)
    : QObject(parent)
    , m_router(std::make_unique<Router>())
{
    m_worker.moveToThread(&m_thread);
    m_thread.start();
    m_renewal.setInterval(kLeaseSeconds * 1000 / 2);
    connect(&m_renewal, &QTimer::timeout, this, [this] {
        QMetaObject::invokeMethod(&m_worker, [this, port = m_port] { m_router->Map(port); }, Qt::QueuedConnection);
    });
}

PortMapping::~PortMapping()
{
    Close();
    // Queued behind the removal, so that it runs before the thread ends.
    QMetaObject::invokeMethod(&m_worker, [this] { m_thread.quit(); }, Qt::QueuedConnection);
    m_thread.wait();
}

void PortMapping::Open(quint16 port)
{
    const quint64 generation = ++m_generation;
    m_port = port;
    QMetaObject::invokeMethod(&m_worker, [this, port, generation] {
        const std::optional<Mapping> mapping = m_router->Map(port);
        QMetaObject::invokeMethod(this, [this, mapping, generation] {
            if (generation != m_generation)
                return;
            if (mapping)
                m_renewal.start();
            emit Opened(mapping ? mapping->external : QHostAddress(), mapping ? mapping->port : 0);
        }, Qt::QueuedConnection);
    }, Qt::QueuedConnection);
}

void PortMapping::Close()
{
    ++m_generation;
    m_renewal.stop();
    QMetaObject::invokeMethod(&m_worker, [this, port = m_port] { m_router->Unmap(port); }, Qt::QueuedConnection);
}
