// SPDX-License-Identifier: MIT
#pragma once

#include "network/AvahiPoll.h"

#include <avahi-client/lookup.h>
#include <avahi-client/publish.h>

#include <QList>
#include <QMap>
#include <QObject>
#include <QHash>
#include <QString>

#include <utility>

// A game announced on the LAN: its service name and where to join it.
struct LanGame {
    QString name;
    QString host;
    quint16 port = 0;
};

// Games on the LAN through the system's Avahi daemon (DNS-SD over multicast DNS): browses
// for games all the time and announces this copy's game while asked to. Without the daemon
// it knows no games and announces nothing; when the daemon appears or returns it starts
// over by itself.
class TDiscovery : public QObject {
    Q_OBJECT

public:
    explicit TDiscovery(QObject *parent = nullptr);
    ~TDiscovery() override;

    // Announces a game of this name on the port until Withdraw(); a name taken on the LAN
    // is replaced by Avahi's next alternative.
    void Announce(const QString &name, quint16 port);
    void Withdraw();

    // The games announced on the LAN now, resolved, in name order.
    QList<LanGame> Games() const;
    // This computer's multicast DNS name (e.g. "laptop.local"); empty without the daemon.
    QString HostName() const { return m_hostName; }

signals:
    void GamesChanged();

private:
    using Place = std::pair<int, int>; // interface and protocol a game was seen on
    // A game may be seen on several places; each place's resolver stays, reporting changes
    // such as a new port under the same name.
    struct Seen {
        QHash<Place, AvahiServiceResolver *> places;
        LanGame game;
        bool v4 = false;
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
    void forget(const Place &place, const QString &name);

    TAvahiPoll m_poll;
    AvahiClient *m_client = nullptr;
    AvahiServiceBrowser *m_browser = nullptr;
    AvahiEntryGroup *m_group = nullptr;
    QMap<QString, Seen> m_seen;
    QString m_hostName;
    QString m_name;
    quint16 m_port = 0;
};

// The name this copy's game is announced under: the user and the computer, "ola@laptop".
QString GameServiceName();
