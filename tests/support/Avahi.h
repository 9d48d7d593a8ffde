// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A private system bus and a real Avahi daemon serving loopback, for tests in network and
// mount namespaces of their own (support/OwnNetwork.h): /run is covered by a fresh tmpfs
// holding the daemons' folders, so the machine's own services are neither seen nor
// disturbed. The daemon calls this computer kHostName, whatever the machine is called, and
// keeps its default limits for each client. Both daemons are stopped when this goes.
class AvahiDaemon {
public:
    AvahiDaemon() = default;
    AvahiDaemon(const AvahiDaemon &) = delete;
    AvahiDaemon &operator=(const AvahiDaemon &) = delete;
    ~AvahiDaemon();

    // Starts the bus and the daemon; on failure, returns why.
    QString start();
    // Stops the Avahi daemon, leaving the bus.
    void stopAvahi();
    // Starts the Avahi daemon again after stopAvahi(); on failure, returns why.
    QString startAvahi();
    // Another client of the daemon starts announcing this many games, "Gra 0001" and on,
    // until withdrawOthersGames() or the end of this.
    void announceOthersGames(int count);
    // Another client of the daemon announces one game, "Gra bez adresu", whose computer's
    // address it announces only this long after.
    void announceGameAddressedLate(int delayMs);
    // Whether the daemon has established them all, waiting up to the time given for it.
    bool othersGamesAnnounced(int waitMs = 0);
    void withdrawOthersGames();

    static constexpr char kHostName[] = "zenkaro-test";

private:
    void startOthersGames(const QStringList &arguments);

    QTemporaryDir m_folder;
    QProcess m_othersGames;
    qint64 m_busPid = 0;
    qint64 m_avahiPid = 0;
};
