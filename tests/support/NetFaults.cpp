// SPDX-License-Identifier: MIT
#include "support/NetFaults.h"

#include "support/OwnNetwork.h"

#include "platform/WinSocket.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Breaks the TCP path to a host address on loopback, with filter rules or by taking the link down,
// and mends it again. The fixture adds the address once before its cases, and its cleanup runs
// after each of them, so that no break reaches the next.
const QString kFaultyHostAddress = u"10.77.0.1"_s;

bool addFaultyHostAddress()
{
    return ip({u"addr"_s, u"add"_s, kFaultyHostAddress + u"/32"_s, u"dev"_s, u"lo"_s});
}

bool breakPath(Fault fault, quint16 gamePort, quint16 pagePort)
{
    switch (fault) {
    case Fault::Dropped:
        return filterInput(tcpPortRules({gamePort, pagePort}, u"drop"_s));
    case Fault::Reset:
        // Connections made are reset, new ones let through: a connection refused tells the
        // guest that the host has stopped hosting.
        return filterInput(tcpPortRules({gamePort, pagePort}, u"ct state established reject with tcp reset"_s));
    case Fault::LinkDown:
        return ip({u"link"_s, u"set"_s, u"lo"_s, u"down"_s});
    // Matched by address alone, whatever the ports, so packets sent from the host's address still
    // pass.
    case Fault::Unreachable:
        return filterInput(
            {u"ip daddr %1 meta l4proto tcp reject with icmpx type host-unreachable"_s.arg(kFaultyHostAddress)});
    }
    return false;
}

bool mendPaths()
{
    // Loopback keeps its IPv4 addresses while down, so the host's address need not be added again.
    return removeFilters() && ip({u"link"_s, u"set"_s, u"lo"_s, u"up"_s});
}

void NetFaultsTest::initTestCase()
{
    QVERIFY(addFaultyHostAddress());
}

void NetFaultsTest::cleanup()
{
    QVERIFY(mendPaths());
    SetKeepAliveTimings({});
}
