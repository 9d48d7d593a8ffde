// SPDX-License-Identifier: MIT
#pragma once

#include "network/AvahiPoll.h"

#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <map>
#include <utility>

// A game announced on the LAN: its service name, the computer announcing it and where to
// join it.
struct LanGame {
    QString name;
    QString computer; // its multicast DNS name, "laptop.local"
    QString host;
    quint16 port = 0;
};

// Games on the LAN through the system's Avahi daemon (DNS-SD over multicast DNS): browses
// for games all the time and announces this copy's game while asked to. Without the daemon
// it knows no games and announces nothing; when the daemon appears, or returns after going
// away, it starts over by itself.
class TDiscovery : public QObject {
    Q_OBJECT

public:
    // How many games are offered at most: the most recently seen.
    static constexpr int kShownGames = 50;

    explicit TDiscovery(QObject *parent = nullptr);
    ~TDiscovery() override;

    // Announces this copy's game on the port until Withdraw(), under the user's and this
    // computer's name; a name taken on the LAN is replaced by Avahi's next alternative.
    void Announce(quint16 port);
    void Withdraw();

    // The games announced on the LAN now that are offered and resolved, in name order.
    QList<LanGame> Games() const;
    // This computer's multicast DNS name (e.g. "laptop.local"); empty without the daemon.
    QString HostName() const { return m_hostName; }

signals:
    void GamesChanged();

private:
    using Place = std::pair<int, int>; // interface and protocol a game was seen on
    // A game may be seen on several places. It is resolved through one, preferring IPv4,
    // and only while it is among the games offered.
    struct Seen {
        QList<Place> places;
        QByteArray domain;
        quint64 order = 0; // when it was first seen, for m_recent
        LanGame game;
        bool v4 = false;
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

    void connectToDaemon();
    void started(AvahiClient *client);
    void stopped();
    void publish();
    void takeNextName();
    void appeared(const Place &place, const QString &name, const char *domain);
    void forget(const Place &place, const QString &name);
    void answered(Seen &seen, const QString &name, const QString &hostName, const AvahiAddress *address,
                  quint16 port);
    void failed(Seen &seen, const QString &name);
    void resolveOffered();
    bool resolve(Seen &seen, const QString &name);
    void release(Seen &seen);
    bool running() const;

    TAvahiPoll m_poll;
    AvahiClient *m_client = nullptr;
    AvahiServiceBrowser *m_browser = nullptr;
    AvahiEntryGroup *m_group = nullptr;
    QTimer m_reconnect;
    QHash<QString, Seen> m_seen;
    // The names seen, oldest first; the last kShownGames are offered.
    std::map<quint64, QString> m_recent;
    quint64 m_sightings = 0;
    int m_resolving = 0; // resolvers not answered yet
    QString m_hostName;
    QString m_name;
    quint16 m_port = 0;
};

// The name a game of this user on this computer is announced under, "ola@laptop", within
// DNS-SD's limit.
QString GameServiceName(const QString &computer);

// A name from the LAN made safe to show on one line: control characters, line breaks and
// bidirectional controls replaced, cut to DNS-SD's limit of 63 bytes of UTF-8 without
// splitting a character.
QString SafeServiceName(const QString &name);
// A computer's name or address from the LAN made safe in the same way, within DNS's limit of
// 255 bytes.
QString SafeHostName(const QString &name);
