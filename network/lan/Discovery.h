// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>

class DiscoverySession;

// A game announced on the LAN: its service name, the computer announcing it and where to
// join it.
struct LanGame {
    QString name;
    QString computer; // its multicast DNS name, "laptop.local"
    QString host;
    quint16 port = 0;
};

// Games on the LAN through the system's DNS-SD over multicast DNS: browses for games all the
// time and announces this copy's game while asked to. On Linux it asks the Avahi daemon;
// without the daemon it knows no games and announces nothing; when the daemon appears, or
// returns after going away, it starts over by itself. The daemon is asked on a thread of its
// own: Avahi's calls wait for the daemon's answer, which a busy daemon gives late. On Windows
// it asks the system's own DNS-SD (Windows 10 1809 and later); where the system has none, it
// knows no games and announces nothing, as without the daemon. Nothing is asked before
// Start(), which the first announcement or question about the computer's name calls too.
class Discovery : public QObject {
    Q_OBJECT

public:
    // How many games are offered at most: the most recently seen.
    static constexpr int kShownGames = 50;
    static constexpr char kServiceType[] = "_zenkaro._tcp";

    explicit Discovery(QObject *parent = nullptr);
    ~Discovery() override;

    // Starts asking the system (on Linux, its thread and the daemon); later calls do nothing.
    void Start();

    // Announces this copy's game on the port until Withdraw(), under the user's and this
    // computer's name; a name taken on the LAN is replaced by Avahi's next alternative.
    void Announce(quint16 port);
    void Withdraw();

    // The games announced on the LAN now that are offered and resolved, in name order.
    QList<LanGame> Games() const { return m_games; }
    // This computer's multicast DNS name (e.g. "laptop.local"); empty without the daemon.
    QString HostName();

signals:
    void gamesChanged();

private:
    friend class DiscoverySession;
    // Takes the session's latest news, on the window's thread.
    void take();

    // Where Avahi is asked, on Linux.
    QThread m_thread;
    DiscoverySession *m_session = nullptr;
    QList<LanGame> m_games;
    QString m_hostName;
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

// A game's full DNS-SD name, "ola@laptop._zenkaro._tcp.local", its service name's dots and
// backslashes escaped as DNS writes them.
QString ServiceInstanceName(const QString &serviceName);
// The service name in a game's full name, its escapes read; empty when the name is not one
// of a game on the LAN.
QString ServiceNameOf(const QString &instanceName);
