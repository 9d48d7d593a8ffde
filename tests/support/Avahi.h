// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QTemporaryDir>

// A private system bus and a real Avahi daemon serving loopback, for tests in network and
// mount namespaces of their own (support/OwnNetwork.h): /run is covered by a fresh tmpfs
// holding the daemons' folders, so the machine's own services are neither seen nor
// disturbed. Both daemons are stopped when this goes.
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

private:
    QTemporaryDir m_folder;
    qint64 m_busPid = 0;
    qint64 m_avahiPid = 0;
};
