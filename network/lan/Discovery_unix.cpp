// SPDX-License-Identifier: MIT
#include "network/lan/Discovery.h"

#include "network/lan/AvahiEventLoop.h"
#include "network/lan/SeenGames.h"

#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>

namespace {

constexpr const char *kServiceType = Discovery::kServiceType;
// The daemon allows each client 1024 objects; the browser, the entry group, a resolver for
// each game offered and this many more resolving at a time stay far below, however many
// games the LAN announces.
constexpr int kMaxResolvers = 16;
// A game whose resolving failed is tried again after this delay, a few times.
constexpr int kRetryDelayMs = 1000;
constexpr int kMaxAttempts = 3;
// After the daemon or the system bus has gone, a new client is made this long after.
constexpr int kReconnectMs = 1000;

} // namespace

// One client of the daemon and what it serves, living on the discovery's thread.
class DiscoverySession : public QObject {
public:
    explicit DiscoverySession(Discovery *owner);
    ~DiscoverySession() override;

    void connectToDaemon();
    QString HostName() const { return m_hostName; }
    // What report() last told, for the window's thread.
    std::pair<QString, QList<LanGame>> Reported();
    void Announce(quint16 port);
    void Withdraw();

private:
    using Place = SeenGames::Place; // interface and protocol a game was seen on
    // A game may be seen on several places. It is resolved through one, preferring IPv4,
    // and only while it is among the games offered.
    struct Lookup {
        QByteArray domain;
        bool v4 = false; // answered through IPv4
        AvahiServiceResolver *resolver = nullptr;
        bool pending = false; // its resolver has not answered yet
        int failures = 0;
        bool waiting = false; // to be tried again after a delay
    };

    static void clientChanged(AvahiClient *client, AvahiClientState state, void *self);
    static void groupChanged(AvahiEntryGroup *group, AvahiEntryGroupState state, void *self);
    static void browsed(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
                        AvahiBrowserEvent event, const char *name, const char *type, const char *domain,
                        AvahiLookupResultFlags, void *self);
    static void resolved(AvahiServiceResolver *resolver, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiResolverEvent event, const char *name, const char *, const char *,
                         const char *hostName, const AvahiAddress *address, uint16_t port, AvahiStringList *,
                         AvahiLookupResultFlags, void *self);

    void started(AvahiClient *client);
    void stopped();
    void publish();
    void takeNextName();
    void appeared(const Place &place, const QString &name, const char *domain);
    void forget(const Place &place, const QString &name);
    void answered(Lookup &lookup, const QString &name, const QString &hostName, const AvahiAddress *address,
                  quint16 port);
    void failed(Lookup &lookup, const QString &name);
    void resolveOffered();
    bool resolve(Lookup &lookup, const QString &name);
    void release(Lookup &lookup);
    bool running() const;
    // Tells the window's side what there is now.
    void report();

    Discovery *m_owner;
    AvahiEventLoop m_poll;
    AvahiClient *m_client = nullptr;
    AvahiServiceBrowser *m_browser = nullptr;
    AvahiEntryGroup *m_group = nullptr;
    // A child, so that it moves to the thread with the session.
    QTimer *m_reconnect = new QTimer(this);
    SeenGames m_seen;
    // Each game seen has one.
    QHash<QString, Lookup> m_lookups;
    int m_resolving = 0; // resolvers not answered yet
    QString m_hostName;
    QString m_name;
    quint16 m_port = 0;
    QMutex m_reportLock;
    std::pair<QString, QList<LanGame>> m_reported;
    bool m_reportPending = false;
};

Discovery::Discovery(QObject *parent)
    : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("Avahi"));
}

// The session goes with its thread, freeing its client there.
Discovery::~Discovery()
{
    m_thread.quit();
    m_thread.wait();
}

void Discovery::Start()
{
    if (m_session)
        return;
    m_session = new DiscoverySession(this);
    m_session->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_session, &QObject::deleteLater);
    m_thread.start();
    // With the daemon running, this computer's name is known once this returns.
    QMetaObject::invokeMethod(
        m_session,
        [this] {
            m_session->connectToDaemon();
            m_hostName = m_session->HostName();
        },
        Qt::BlockingQueuedConnection);
}

QString Discovery::HostName()
{
    Start();
    return m_hostName;
}

void Discovery::Announce(quint16 port)
{
    Start();
    QMetaObject::invokeMethod(m_session, [session = m_session, port] { session->Announce(port); });
}

// Nothing is announced before the session has started.
void Discovery::Withdraw()
{
    if (m_session)
        QMetaObject::invokeMethod(m_session, [session = m_session] { session->Withdraw(); });
}

void Discovery::take()
{
    std::tie(m_hostName, m_games) = m_session->Reported();
    emit gamesChanged();
}

DiscoverySession::DiscoverySession(Discovery *owner)
    : m_owner(owner)
{
    m_reconnect->setSingleShot(true);
    m_reconnect->setInterval(kReconnectMs);
    connect(m_reconnect, &QTimer::timeout, this, &DiscoverySession::connectToDaemon);
}

DiscoverySession::~DiscoverySession()
{
    // Frees the browser, resolvers and entry group with it.
    if (m_client)
        avahi_client_free(m_client);
}

// Without the daemon the client waits for it to appear; without a system bus there is no
// client, and another is tried later.
void DiscoverySession::connectToDaemon()
{
    if (m_client)
        avahi_client_free(std::exchange(m_client, nullptr));
    int error = 0;
    m_client = avahi_client_new(m_poll.Api(), AVAHI_CLIENT_NO_FAIL, clientChanged, this, &error);
    if (!m_client)
        m_reconnect->start();
}

void DiscoverySession::Announce(quint16 port)
{
    m_port = port;
    m_name.clear();
    publish();
}

void DiscoverySession::Withdraw()
{
    m_port = 0;
    if (m_group)
        avahi_entry_group_free(std::exchange(m_group, nullptr));
}

// A crowd brings thousands of changes at a time: the window's side takes the latest when it
// gets to it, so that it never has a backlog to work through.
void DiscoverySession::report()
{
    const QMutexLocker lock(&m_reportLock);
    m_reported = {m_hostName, m_seen.Games()};
    if (!std::exchange(m_reportPending, true))
        QMetaObject::invokeMethod(m_owner, &Discovery::take);
}

std::pair<QString, QList<LanGame>> DiscoverySession::Reported()
{
    const QMutexLocker lock(&m_reportLock);
    m_reportPending = false;
    return m_reported;
}

bool DiscoverySession::running() const
{
    return m_client && avahi_client_get_state(m_client) == AVAHI_CLIENT_S_RUNNING;
}

void DiscoverySession::clientChanged(AvahiClient *client, AvahiClientState state, void *self)
{
    auto *discovery = static_cast<DiscoverySession *>(self);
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
        discovery->m_reconnect->start();
        break;
    }
}

void DiscoverySession::started(AvahiClient *client)
{
    if (const char *name = avahi_client_get_host_name_fqdn(client))
        m_hostName = QString::fromUtf8(name);
    if (!m_browser)
        m_browser = avahi_service_browser_new(client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, kServiceType, nullptr,
                                              AvahiLookupFlags(0), browsed, this);
    publish();
    report();
}

// The daemon went away: everything it served is void.
void DiscoverySession::stopped()
{
    for (Lookup &lookup : m_lookups)
        release(lookup);
    if (m_browser)
        avahi_service_browser_free(std::exchange(m_browser, nullptr));
    if (m_group)
        avahi_entry_group_free(std::exchange(m_group, nullptr));
    m_name.clear();
    m_hostName.clear();
    m_seen.Clear();
    m_lookups.clear();
    report();
}

void DiscoverySession::publish()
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

void DiscoverySession::takeNextName()
{
    char *next = avahi_alternative_service_name(m_name.toUtf8().constData());
    m_name = QString::fromUtf8(next);
    avahi_free(next);
}

void DiscoverySession::groupChanged(AvahiEntryGroup *group, AvahiEntryGroupState state, void *self)
{
    auto *discovery = static_cast<DiscoverySession *>(self);
    if (state != AVAHI_ENTRY_GROUP_COLLISION || group != discovery->m_group)
        return;
    // Another copy on the LAN took the name first.
    discovery->takeNextName();
    discovery->publish();
}

void DiscoverySession::browsed(AvahiServiceBrowser *, AvahiIfIndex interface, AvahiProtocol protocol,
                         AvahiBrowserEvent event, const char *name, const char *, const char *domain,
                         AvahiLookupResultFlags, void *self)
{
    auto *discovery = static_cast<DiscoverySession *>(self);
    const QString game = QString::fromUtf8(name ? name : "");
    if (event == AVAHI_BROWSER_NEW)
        discovery->appeared({interface, protocol}, game, domain);
    else if (event == AVAHI_BROWSER_REMOVE)
        discovery->forget({interface, protocol}, game);
}

void DiscoverySession::appeared(const Place &place, const QString &name, const char *domain)
{
    if (const std::optional<QString> pushedOut = m_seen.Appeared(name, place))
        release(m_lookups[*pushedOut]);
    Lookup &lookup = m_lookups[name];
    if (lookup.domain.isEmpty())
        lookup.domain = domain;
    // Seen anew: a game that could not be resolved gets its tries again.
    lookup.failures = 0;
    resolveOffered();
    report();
}

void DiscoverySession::forget(const Place &place, const QString &name)
{
    if (!m_seen.Forget(name, place))
        return;
    release(m_lookups[name]);
    m_lookups.remove(name);
    // An older game may now be offered.
    resolveOffered();
    report();
}

// Starts resolvers for the offered games that need one, newest first, as far as the
// limit of resolvers allows. An offered game keeps its resolver once answered, so that a
// new port or address under its name shows.
void DiscoverySession::resolveOffered()
{
    if (!running())
        return;
    for (const QString &name : m_seen.Offered()) {
        if (m_resolving >= kMaxResolvers)
            break;
        Lookup &lookup = m_lookups[name];
        const QList<Place> places = m_seen.Places(name);
        const bool v4Seen = std::any_of(places.cbegin(), places.cend(),
                                        [](const Place &place) { return place.second == AVAHI_PROTO_INET; });
        const bool wanted = !m_seen.Answered(name) || (!lookup.v4 && v4Seen);
        if (!wanted || lookup.pending || lookup.waiting || lookup.failures >= kMaxAttempts)
            continue;
        // An answer through IPv6 gives way to one through IPv4.
        release(lookup);
        if (!resolve(lookup, name))
            failed(lookup, name);
    }
}

bool DiscoverySession::resolve(Lookup &lookup, const QString &name)
{
    const QList<Place> places = m_seen.Places(name);
    const auto v4 = std::find_if(places.cbegin(), places.cend(),
                                 [](const Place &place) { return place.second == AVAHI_PROTO_INET; });
    const Place place = v4 != places.cend() ? *v4 : places.constFirst();
    // Each place resolves to its own family's address; the TXT record is of no use.
    lookup.resolver = avahi_service_resolver_new(m_client, place.first, place.second, name.toUtf8().constData(),
                                                 kServiceType, lookup.domain.constData(), place.second,
                                                 AVAHI_LOOKUP_NO_TXT, resolved, this);
    lookup.pending = lookup.resolver;
    if (lookup.pending)
        ++m_resolving;
    return lookup.pending;
}

void DiscoverySession::release(Lookup &lookup)
{
    if (lookup.resolver)
        avahi_service_resolver_free(std::exchange(lookup.resolver, nullptr));
    if (std::exchange(lookup.pending, false))
        --m_resolving;
}

void DiscoverySession::failed(Lookup &lookup, const QString &name)
{
    if (++lookup.failures >= kMaxAttempts)
        return;
    lookup.waiting = true;
    QTimer::singleShot(kRetryDelayMs * lookup.failures, this, [this, name] {
        if (const auto lookup = m_lookups.find(name); lookup != m_lookups.end())
            lookup->waiting = false;
        resolveOffered();
    });
}

void DiscoverySession::resolved(AvahiServiceResolver *resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                          const char *name, const char *, const char *, const char *hostName,
                          const AvahiAddress *address, uint16_t port, AvahiStringList *, AvahiLookupResultFlags,
                          void *self)
{
    auto *discovery = static_cast<DiscoverySession *>(self);
    const QString game = QString::fromUtf8(name ? name : "");
    const auto lookup = discovery->m_lookups.find(game);
    if (lookup == discovery->m_lookups.end() || lookup->resolver != resolver)
        return;
    const bool pending = lookup->pending;
    if (event == AVAHI_RESOLVER_FOUND) {
        if (std::exchange(lookup->pending, false))
            --discovery->m_resolving;
        discovery->answered(*lookup, game, QString::fromUtf8(hostName ? hostName : ""), address, port);
    } else {
        // A game that was answered keeps what it said; its withdrawal comes from the browser.
        discovery->release(*lookup);
        if (pending)
            discovery->failed(*lookup, game);
    }
    discovery->resolveOffered();
}

void DiscoverySession::answered(Lookup &lookup, const QString &name, const QString &hostName,
                                const AvahiAddress *address, quint16 port)
{
    // An IPv4 address joins without multicast DNS in the joining computer's resolver and
    // without a scope; for an IPv6-only game the multicast DNS name is the safer choice.
    const bool v4 = address->proto == AVAHI_PROTO_INET;
    char text[AVAHI_ADDRESS_STR_MAX];
    const QString host = v4 ? QString::fromLatin1(avahi_address_snprint(text, sizeof text, address)) : hostName;
    m_seen.Answer(name, LanGame {name, hostName, host, port});
    lookup.v4 = v4;
    lookup.failures = 0;
    report();
}
