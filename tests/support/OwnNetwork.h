// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QTest>

// Moves this process into network and mount namespaces of its own, with only loopback up,
// so that a test may start system services, add firewall rules and build virtual networks
// without touching the network or the mounts of whoever runs it. Must run before anything
// starts a thread. Without root it exits with 77, which ctest counts as skipped; as root, a
// namespace that cannot be made ends the process with a failure.
void EnterOwnNetwork();

// Runs a network tool with the event loop going on, so that the windows' timers keep time
// while it runs; true when it succeeded.
bool runNetworkTool(const QString &program, const QStringList &arguments, const QByteArray &input = {});
// nft -f with these commands.
bool nft(const QString &commands);
bool ip(const QStringList &arguments);

// Filters this namespace's incoming packets, loopback's included, with these nftables rules
// in a table of the tests' own; removeFilters() takes the table away, if there is one.
bool filterInput(const QStringList &rules);
bool removeFilters();
// Rules that apply the statement to every TCP packet from or to one of the ports.
QStringList tcpPortRules(const QList<quint16> &ports, const QString &statement);

// QTEST_MAIN for tests that change the network: the namespaces come first.
#define ZENKARO_NET_TEST_MAIN(TestObject)                                                                          \
    int main(int argc, char *argv[])                                                                               \
    {                                                                                                              \
        EnterOwnNetwork();                                                                                         \
        QApplication app(argc, argv);                                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                   \
        TestObject test;                                                                                           \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                 \
        return QTest::qExec(&test, argc, argv);                                                                    \
    }
