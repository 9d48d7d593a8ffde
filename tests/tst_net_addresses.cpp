// SPDX-License-Identifier: MIT
// The host's line of where a friend joins, with addresses this test gives its own network
// namespace.

#include "support/OwnNetwork.h"
#include "support/TestSupport.h"

#include <QTest>

namespace {

// Starts hosting in a new window and returns its log without the first line. The log is read
// straight after the click with no waiting, so the address line has to be written during the click
// itself. The window is destroyed on return, which ends the hosting.
QStringList hostLinesAfterListening(quint16 port)
{
    auto host = makeForm(port);
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    return lines(host->Memo1).mid(1);
}

} // namespace

// The order of the slots matters, as Qt Test runs them in the order declared. The interfaces are
// created first but stay down, noNetwork() then sees loopback alone, and addresses() brings them
// up for the rest of the run.
class AddressesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A pair of virtual Ethernet ends: zk0 gets the addresses, zk1 only its link-local one.
        if (!ip({QStringLiteral("link"), QStringLiteral("add"), QStringLiteral("zk0"), QStringLiteral("type"),
                 QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), QStringLiteral("zk1")}))
            QFAIL("no interface can be added in this network namespace");
    }

    // Only loopback is up.
    void noNetwork()
    {
        const quint16 port = freePort();
        QCOMPARE(hostLinesAfterListening(port),
                 (QStringList {QStringLiteral("Czekanie na drugiego Gracza..."),
                               QStringLiteral("Adresy tego komputera: brak sieci (port %1)").arg(port)}));
    }

    // IPv4 first, then global and unique-local IPv6; link-local and loopback left out.
    void addresses()
    {
        // "nodad" skips duplicate address detection, so the IPv6 addresses are usable at once and
        // not tentative for a while. Both ends are set up because a veth end has no carrier while
        // its peer is down. Coming up also gives each end its link-local address, which the line
        // must leave out.
        for (const QStringList &arguments :
             {QStringList {QStringLiteral("addr"), QStringLiteral("add"), QStringLiteral("192.0.2.10/24"),
                           QStringLiteral("dev"), QStringLiteral("zk0")},
              QStringList {QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"),
                           QStringLiteral("fd12:3456::5/64"), QStringLiteral("dev"), QStringLiteral("zk0"),
                           QStringLiteral("nodad")},
              QStringList {QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"),
                           QStringLiteral("2001:db8::7/64"), QStringLiteral("dev"), QStringLiteral("zk0"),
                           QStringLiteral("nodad")},
              QStringList {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("zk0"), QStringLiteral("up")},
              QStringList {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("zk1"), QStringLiteral("up")}})
            QVERIFY(ip(arguments));
        const quint16 port = freePort();
        const QStringList shown = hostLinesAfterListening(port);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.first(), QStringLiteral("Czekanie na drugiego Gracza..."));
        // The comma belongs to the prefix: it proves that the IPv4 address comes first and that
        // more follow.
        const QString prefix = QStringLiteral("Adresy tego komputera: 192.0.2.10, ");
        const QString suffix = QStringLiteral(" (port %1)").arg(port);
        QVERIFY2(shown.last().startsWith(prefix) && shown.last().endsWith(suffix), qPrintable(shown.last()));
        // Cuts off the fixed text at both ends, leaving "address, address" to split.
        const QStringList ipv6 = shown.last().mid(prefix.size()).chopped(suffix.size()).split(QStringLiteral(", "));
        // Compared as sets, since the order of the two IPv6 addresses is left open.
        QCOMPARE(QSet<QString>(ipv6.begin(), ipv6.end()),
                 (QSet<QString> {QStringLiteral("fd12:3456::5"), QStringLiteral("2001:db8::7")}));
    }

    // The guest's log has no such line.
    void guestShowsNone()
    {
        const quint16 port = freePort();
        auto host = makeForm(port);
        auto guest = makeForm(port);
        // The host must be listening before the guest tries the same port.
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        // The chat field opens once the guest has joined, so its log then covers the whole
        // connection.
        QTRY_VERIFY_WITH_TIMEOUT(guest->Edit1->isEnabled(), kTimeout);
        for (const QString &line : lines(guest->Memo1))
            QVERIFY(!line.startsWith(QStringLiteral("Adresy")));
    }
};

ZENKARO_NET_TEST_MAIN(AddressesTest)
#include "tst_net_addresses.moc"
