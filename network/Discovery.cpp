// SPDX-License-Identifier: MIT
#include "network/Discovery.h"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr const char *kServiceType = "_zenkaro._tcp";
// DNS-SD's limit for one label, in bytes.
constexpr qsizetype kMaxServiceName = 63;

} // namespace

TDiscovery::TDiscovery(QObject *parent)
    : QObject(parent)
{
    int error = 0;
    // Without a system bus there is nothing to wait for; without the daemon the client
    // waits for it to appear.
    avahi_client_new(m_poll.Api(), AVAHI_CLIENT_NO_FAIL, clientChanged, this, &error);
}

TDiscovery::~TDiscovery()
{
    // Frees the browser, resolvers and entry group with it.
    if (m_client)
        avahi_client_free(m_client);
}

void TDiscovery::Announce(const QString &name, quint16 port)
{
    m_name = name;
    m_port = port;
    publish();
}

void TDiscovery::Withdraw()
{
    m_name.clear();
    if (m_group)
        avahi_entry_group_free(std::exchange(m_group, nullptr));
}

QList<LanGame> TDiscovery::Games() const
{
    QList<LanGame> games;
    for (const Seen &seen : m_seen)
        if (seen.game.port)
            games << seen.game;
    return games;
}

void TDiscovery::clientChanged(AvahiClient *client, AvahiClientState state, void *self)
{
    auto *discovery = static_cast<TDiscovery *>(self);
    discovery->m_client = client;
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        discovery->started(client);
        break;
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        // The computer's own name is being (re)established; the game is announced again
        // under it once it is.
        if (discovery->m_group)
            avahi_entry_group_free(std::exchange(discovery->m_group, nullptr));
        break;
    case AVAHI_CLIENT_FAILURE:
    case AVAHI_CLIENT_CONNECTING:
        discovery->stopped();
        break;
    }
}

void TDiscovery::started(AvahiClient *client)
{
    if (const char *name = avahi_client_get_host_name_fqdn(client))
        m_hostName = QString::fromUtf8(name);
    if (!m_browser)
        m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kServiceType, nullptr,
                                              AvahiLookupFlags(0), browsed, this);
    publish();
}

// The daemon went away: everything it served is void.
void TDiscovery::stopped()
{
    for (const Seen &seen : m_seen)
        for (AvahiServiceResolver *resolver : seen.places)
            if (resolver)
                avahi_service_resolver_free(resolver);
    if (m_browser)
        avahi_service_browser_free(std::exchange(m_browser, nullptr));
    if (m_group)
        avahi_entry_group_free(std::exchange(m_group, nullptr));
    m_hostName.clear();
    if (!std::exchange(m_seen, {}).isEmpty())
        emit GamesChanged();
}

void TDiscovery::publish()
{
    if (m_name.isEmpty() || !m_client || avahi_client_get_state(m_client) != AVAHI_CLIENT_S_RUNNING)
        return;
    if (m_group)
        avahi_entry_group_reset(m_group);
    else
        m_group = avahi_entry_group_new(m_client, groupChanged, this);
    if (!m_group)
        return;
    while (avahi_entry_group_add_service(m_group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                         m_name.toUtf8().constData(), kServiceType, nullptr, nullptr, m_port,
                                         nullptr)
           == AVAHI_ERR_COLLISION)
        takeNextName();
    avahi_entry_group_commit(m_group);
}

void TDiscovery::takeNextName()
{
    char *next = avahi_alternative_service_name(m_name.toUtf8().constData());
    m_name = QString::fromUtf8(next);
    avahi_free(next);
}

void TDiscovery::groupChanged(AvahiEntryGroup *group, AvahiEntryGroupState state, void *self)
{
    auto *discovery = static_cast<TDiscovery *>(self);
    if (state != AVAHI_ENTRY_GROUP_COLLISION || group != discovery->m_group)
        return;
    // Another copy on the LAN took the name first.
    discovery->takeNextName();
    discovery->publish();
}

void TDiscovery::browsed(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                         AvahiLookupResultFlags, void *self)
{
    auto *discovery = static_cast<TDiscovery *>(self);
    const QString game = QString::fromUtf8(name ? name : "");
    if (event == AVAHI_BROWSER_REMOVE) {
        discovery->forget({interface, protocol}, game);
        return;
    }
    if (event != AVAHI_BROWSER_NEW)
        return;
    AvahiServiceResolver *&resolver = discovery->m_seen[game].places[{interface, protocol}];
    if (resolver)
        return;
    // Each place resolves to its own family's address.
    resolver = avahi_service_resolver_new(discovery->m_client, interface, protocol, name, type, domain, protocol,
                                          AvahiLookupFlags(0), resolved, self);
}

void TDiscovery::forget(const Place &place, const QString &name)
{
    const auto seen = m_seen.find(name);
    if (seen == m_seen.end())
        return;
    if (AvahiServiceResolver *resolver = seen->places.take(place))
        avahi_service_resolver_free(resolver);
    if (!seen->places.isEmpty())
        return;
    const bool shown = seen->game.port;
    m_seen.erase(seen);
    if (shown)
        emit GamesChanged();
}

void TDiscovery::resolved(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                          AvahiResolverEvent event, const char *name, const char *, const char *,
                          const char *hostName, const AvahiAddress *address, uint16_t port, AvahiStringList *,
                          AvahiLookupResultFlags, void *self)
{
    auto *discovery = static_cast<TDiscovery *>(self);
    const auto seen = discovery->m_seen.find(QString::fromUtf8(name ? name : ""));
    if (seen == discovery->m_seen.end())
        return;
    if (event != AVAHI_RESOLVER_FOUND) {
        // A resolver that timed out reports nothing more; the next sighting starts another.
        seen->places[{interface, protocol}] = nullptr;
        avahi_service_resolver_free(resolver);
        return;
    }
    // An IPv4 address joins without multicast DNS in the joining computer's resolver and
    // without a scope; for an IPv6-only game the multicast DNS name is the safer choice.
    const bool v4 = address->proto == AVAHI_PROTO_INET;
    if (v4 || !seen->v4) {
        char text[AVAHI_ADDRESS_STR_MAX];
        seen->game.host = v4 ? QString::fromLatin1(avahi_address_snprint(text, sizeof text, address))
                             : QString::fromUtf8(hostName);
        seen->v4 = v4;
    }
    seen->game.name = seen.key();
    seen->game.port = port;
    emit discovery->GamesChanged();
}

QString GameServiceName()
{
    const passwd *entry = getpwuid(geteuid());
    const QString user = entry ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
    QString name = QStringLiteral("%1@%2").arg(user, QSysInfo::machineHostName());
    while (name.toUtf8().size() > kMaxServiceName)
        name.chop(1);
    return name;
}
