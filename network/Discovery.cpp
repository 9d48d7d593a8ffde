// SPDX-License-Identifier: MIT
#include "network/Discovery.h"

#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <QStringView>

#include <algorithm>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr const char *kServiceType = "_zenkaro._tcp";
// DNS-SD's limit for one label, in bytes.
constexpr qsizetype kMaxServiceName = 63;
// DNS's limit for a whole name.
constexpr qsizetype kMaxHostName = 255;
// The daemon allows each client 1024 objects; the browser, the entry group, a resolver for
// each game offered and this many more resolving at a time stay far below, however many
// games the LAN announces.
constexpr int kMaxResolvers = 16;
// A game whose resolving failed is tried again after this delay, a few times.
constexpr int kRetryDelayMs = 1000;
constexpr int kMaxAttempts = 3;
// After the daemon or the system bus has gone, a new client is made this long after.
constexpr int kReconnectMs = 1000;

bool shownAsReplaced(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 || c == 0x200e || c == 0x200f
        || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x061c;
}

QString safeText(const QString &name, qsizetype maxBytes)
{
    QString safe;
    qsizetype bytes = 0;
    for (char32_t c : name.toUcs4()) {
        if (shownAsReplaced(c))
            c = U'\uFFFD';
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        safe += QString::fromUcs4(&c, 1);
    }
    return safe;
}

} // namespace

TDiscovery::TDiscovery(QObject *parent)
    : QObject(parent)
{
    m_reconnect.setSingleShot(true);
    m_reconnect.setInterval(kReconnectMs);
    connect(&m_reconnect, &QTimer::timeout, this, &TDiscovery::connectToDaemon);
    connectToDaemon();
}

TDiscovery::~TDiscovery()
{
    // Frees the browser, resolvers and entry group with it.
    if (m_client)
        avahi_client_free(m_client);
}

// Without the daemon the client waits for it to appear; without a system bus there is no
// client, and another is tried later.
void TDiscovery::connectToDaemon()
{
    if (m_client)
        avahi_client_free(std::exchange(m_client, nullptr));
    int error = 0;
    m_client = avahi_client_new(m_poll.Api(), AVAHI_CLIENT_NO_FAIL, clientChanged, this, &error);
    if (!m_client)
        m_reconnect.start();
}

void TDiscovery::Announce(quint16 port)
{
    m_port = port;
    m_name.clear();
    publish();
}

void TDiscovery::Withdraw()
{
    m_port = 0;
    if (m_group)
        avahi_entry_group_free(std::exchange(m_group, nullptr));
}

QList<LanGame> TDiscovery::Games() const
{
    QList<LanGame> games;
    int offered = 0;
    for (auto recent = m_recent.rbegin(); recent != m_recent.rend() && offered < kShownGames; ++recent, ++offered)
        if (const LanGame &game = m_seen.constFind(recent->second)->game; game.port)
            games << game;
    std::sort(games.begin(), games.end(), [](const LanGame &a, const LanGame &b) {
        const int order = a.name.compare(b.name, Qt::CaseInsensitive);
        return order < 0 || (order == 0 && a.name < b.name);
    });
    return games;
}

bool TDiscovery::running() const
{
    return m_client && avahi_client_get_state(m_client) == AVAHI_CLIENT_S_RUNNING;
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
        discovery->m_name.clear();
        break;
    case AVAHI_CLIENT_CONNECTING:
        discovery->stopped();
        break;
    case AVAHI_CLIENT_FAILURE:
        // The daemon or the bus went away; this client stays failed, so a new one waits
        // for the daemon's return. It is not freed inside its own callback.
        discovery->stopped();
        discovery->m_reconnect.start();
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
    for (Seen &seen : m_seen)
        release(seen);
    m_recent.clear();
    if (m_browser)
        avahi_service_browser_free(std::exchange(m_browser, nullptr));
    if (m_group)
        avahi_entry_group_free(std::exchange(m_group, nullptr));
    m_name.clear();
    m_hostName.clear();
    if (!std::exchange(m_seen, {}).isEmpty())
        emit GamesChanged();
}

void TDiscovery::publish()
{
    if (!m_port || !running())
        return;
    if (m_name.isEmpty())
        m_name = GameServiceName(QString::fromUtf8(avahi_client_get_host_name(m_client)));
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
                         AvahiBrowserEvent event, const char *name, const char *, const char *domain,
                         AvahiLookupResultFlags, void *self)
{
    auto *discovery = static_cast<TDiscovery *>(self);
    const QString game = QString::fromUtf8(name ? name : "");
    if (event == AVAHI_BROWSER_NEW)
        discovery->appeared({interface, protocol}, game, domain);
    else if (event == AVAHI_BROWSER_REMOVE)
        discovery->forget({interface, protocol}, game);
}

void TDiscovery::appeared(const Place &place, const QString &name, const char *domain)
{
    Seen &seen = m_seen[name];
    if (!seen.order) {
        seen.order = ++m_sightings;
        seen.domain = domain;
        m_recent.emplace(seen.order, name);
        // The game this one pushes out of the offered ones needs its resolver no more.
        if (m_recent.size() > size_t(kShownGames))
            release(*m_seen.find(std::next(m_recent.rbegin(), kShownGames)->second));
    }
    if (!seen.places.contains(place))
        seen.places << place;
    // Seen anew: a game that could not be resolved gets its tries again.
    seen.failures = 0;
    resolveOffered();
    emit GamesChanged();
}

void TDiscovery::forget(const Place &place, const QString &name)
{
    const auto seen = m_seen.find(name);
    if (seen == m_seen.end())
        return;
    seen->places.removeOne(place);
    if (!seen->places.isEmpty())
        return;
    release(*seen);
    m_recent.erase(seen->order);
    m_seen.erase(seen);
    // An older game may now be offered.
    resolveOffered();
    emit GamesChanged();
}

// Starts resolvers for the offered games that need one, newest first, as far as the
// limit of resolvers allows. An offered game keeps its resolver once answered, so that a
// new port or address under its name shows.
void TDiscovery::resolveOffered()
{
    if (!running())
        return;
    int offered = 0;
    for (auto recent = m_recent.rbegin(); recent != m_recent.rend() && offered < kShownGames
         && m_resolving < kMaxResolvers;
         ++recent, ++offered) {
        Seen &seen = *m_seen.find(recent->second);
        const bool v4Seen = std::any_of(seen.places.cbegin(), seen.places.cend(),
                                        [](const Place &place) { return place.second == AVAHI_PROTO_INET; });
        const bool wanted = !seen.game.port || (!seen.v4 && v4Seen);
        if (!wanted || seen.pending || seen.waiting || seen.failures >= kMaxAttempts)
            continue;
        // An answer through IPv6 gives way to one through IPv4.
        release(seen);
        if (!resolve(seen, recent->second))
            failed(seen, recent->second);
    }
}

bool TDiscovery::resolve(Seen &seen, const QString &name)
{
    const auto v4 = std::find_if(seen.places.cbegin(), seen.places.cend(),
                                 [](const Place &place) { return place.second == AVAHI_PROTO_INET; });
    const Place place = v4 != seen.places.cend() ? *v4 : seen.places.constFirst();
    // Each place resolves to its own family's address; the TXT record is of no use.
    seen.resolver = avahi_service_resolver_new(m_client, place.first, place.second, name.toUtf8().constData(),
                                               kServiceType, seen.domain.constData(), place.second,
                                               AVAHI_LOOKUP_NO_TXT, resolved, this);
    seen.pending = seen.resolver;
    if (seen.pending)
        ++m_resolving;
    return seen.pending;
}

void TDiscovery::release(Seen &seen)
{
    if (seen.resolver)
        avahi_service_resolver_free(std::exchange(seen.resolver, nullptr));
    if (std::exchange(seen.pending, false))
        --m_resolving;
}

void TDiscovery::failed(Seen &seen, const QString &name)
{
    if (++seen.failures >= kMaxAttempts)
        return;
    seen.waiting = true;
    QTimer::singleShot(kRetryDelayMs * seen.failures, this, [this, name] {
        if (const auto seen = m_seen.find(name); seen != m_seen.end())
            seen->waiting = false;
        resolveOffered();
    });
}

void TDiscovery::resolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char *name, const char *, const char *, const char *hostName,
                          const AvahiAddress *address, uint16_t port, AvahiStringList *, AvahiLookupResultFlags,
                          void *self)
{
    auto *discovery = static_cast<TDiscovery *>(self);
    const QString game = QString::fromUtf8(name ? name : "");
    const auto seen = discovery->m_seen.find(game);
    if (seen == discovery->m_seen.end() || seen->resolver != resolver)
        return;
    const bool pending = seen->pending;
    if (event == AVAHI_RESOLVER_FOUND) {
        if (std::exchange(seen->pending, false))
            --discovery->m_resolving;
        discovery->answered(*seen, game, QString::fromUtf8(hostName ? hostName : ""), address, port);
    } else {
        // A game that was answered keeps what it said; its withdrawal comes from the browser.
        discovery->release(*seen);
        if (pending)
            discovery->failed(*seen, game);
    }
    discovery->resolveOffered();
}

void TDiscovery::answered(Seen &seen, const QString &name, const QString &hostName, const AvahiAddress *address,
                          quint16 port)
{
    // An IPv4 address joins without multicast DNS in the joining computer's resolver and
    // without a scope; for an IPv6-only game the multicast DNS name is the safer choice.
    const bool v4 = address->proto == AVAHI_PROTO_INET;
    char text[AVAHI_ADDRESS_STR_MAX];
    seen.game.host = v4 ? QString::fromLatin1(avahi_address_snprint(text, sizeof text, address)) : hostName;
    seen.game.computer = hostName;
    seen.game.name = name;
    seen.game.port = port;
    seen.v4 = v4;
    seen.failures = 0;
    emit GamesChanged();
}

QString GameServiceName(const QString &computer)
{
    const passwd *entry = getpwuid(geteuid());
    const QString user = entry ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
    return SafeServiceName(QStringLiteral("%1@%2").arg(user, computer));
}

QString SafeServiceName(const QString &name)
{
    return safeText(name, kMaxServiceName);
}

QString SafeHostName(const QString &name)
{
    return safeText(name, kMaxHostName);
}
