// SPDX-License-Identifier: MIT
// What a guest types as the host, and what a host tells a friend to type.

#include "network/LocalAddresses.h"
#include "platform/HostAndPort.h"
#include "roles/WhereToJoin.h"

#include <QTest>

// Checks three functions without a window or a network: ParseHostAndPort() on what a guest types,
// OfferedToFriends() on which addresses a host shows, and WhereToJoinLine() on the finished line.
// The first two are driven by tables: Qt Test runs each _data slot first, then the slot of the
// same name once per row.
class AddressTest : public QObject {
    Q_OBJECT

private slots:
    void hostField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        // Without a port in the text, the result carries the default that hostField() passes in,
        // 30.
        QTest::newRow("name") << QStringLiteral("localhost") << true << QStringLiteral("localhost") << 30;
        QTest::newRow("name and port") << QStringLiteral("laptop.local:3030") << true << QStringLiteral("laptop.local") << 3030;
        QTest::newRow("IPv4 and port") << QStringLiteral("192.168.1.20:65535") << true << QStringLiteral("192.168.1.20") << 65535;
        // Several colons without brackets mean a bare address: the final 5 belongs to the host and
        // is not taken as a port.
        QTest::newRow("bare IPv6") << QStringLiteral("fd12:3456::5") << true << QStringLiteral("fd12:3456::5") << 30;
        QTest::newRow("IPv6 in brackets") << QStringLiteral("[::1]") << true << QStringLiteral("::1") << 30;
        QTest::newRow("IPv6 and port") << QStringLiteral("[::1]:3030") << true << QStringLiteral("::1") << 3030;
        // In the refused rows the empty host and the 0 are fillers, which hostField() does not
        // compare.
        QTest::newRow("letters for a port") << QStringLiteral("host:abc") << false << QString() << 0;
        QTest::newRow("port 0") << QStringLiteral("host:0") << false << QString() << 0;
        // One past the largest port: 65536 does not fit in 16 bits and would wrap to 0 if merely
        // cast.
        QTest::newRow("port too big") << QStringLiteral("host:65536") << false << QString() << 0;
        QTest::newRow("empty port") << QStringLiteral("host:") << false << QString() << 0;
        // Qt's number conversions, such as toInt(), accept a plus sign and surrounding spaces, so
        // this row and the next two fail if the parser relies on them alone.
        QTest::newRow("signed port") << QStringLiteral("host:+1") << false << QString() << 0;
        QTest::newRow("space and sign before the port") << QStringLiteral("host: +3030") << false << QString() << 0;
        QTest::newRow("space after the port") << QStringLiteral("host:3030 ") << false << QString() << 0;
        QTest::newRow("port 99999999999") << QStringLiteral("host:99999999999") << false << QString() << 0;
        QTest::newRow("IPv6 with a bad port") << QStringLiteral("[::1]:x") << false << QString() << 0;
        // After the closing bracket only a colon and a port may follow, or nothing.
        QTest::newRow("IPv6 then junk") << QStringLiteral("[::1]x") << false << QString() << 0;
    }

    void hostField()
    {
        QFETCH(QString, typed);
        QFETCH(bool, valid);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto endpoint = ParseHostAndPort(typed, 30);
        QCOMPARE(endpoint.has_value(), valid);
        // A wrong has_value() has already ended the test above, so this runs just for the valid
        // rows.
        if (endpoint) {
            QCOMPARE(endpoint->host, host);
            QCOMPARE(int(endpoint->port), port);
        }
    }

    void offered_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("offered");
        QTest::newRow("private IPv4") << QStringLiteral("192.168.1.20") << true;
        QTest::newRow("public IPv4") << QStringLiteral("203.0.113.7") << true;
        QTest::newRow("IPv4 loopback") << QStringLiteral("127.0.0.1") << false;
        // Link-local addresses, here and in fe80::1 below, work only on the same network segment,
        // and the IPv6 kind also needs the name of the friend's own interface.
        QTest::newRow("IPv4 link-local") << QStringLiteral("169.254.3.4") << false;
        QTest::newRow("IPv6 global") << QStringLiteral("2001:db8::5") << true;
        QTest::newRow("IPv6 unique-local") << QStringLiteral("fd12:3456::5") << true;
        QTest::newRow("IPv6 link-local") << QStringLiteral("fe80::1") << false;
        QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << false;
    }

    void offered()
    {
        QFETCH(QString, address);
        QFETCH(bool, offered);
        QCOMPARE(OfferedToFriends(QHostAddress(address)), offered);
    }

    void whereToJoin()
    {
        // The order is IPv4, then the name, then IPv6, whatever the port.
        QCOMPARE(WhereToJoinLine({QStringLiteral("192.168.1.20")}, QStringLiteral("laptop.local"),
                                 {QStringLiteral("fd12:3456::5")}, 30),
                 QStringLiteral("Adresy tego komputera: 192.168.1.20, laptop.local, fd12:3456::5 (port 30)"));
        // "brak sieci" stands in only when both lists and the name are empty; the next case shows
        // that a name alone is enough.
        QCOMPARE(WhereToJoinLine({}, QString(), {}, 3030), QStringLiteral("Adresy tego komputera: brak sieci (port 3030)"));
        QCOMPARE(WhereToJoinLine({}, QStringLiteral("laptop.local"), {}, 30),
                 QStringLiteral("Adresy tego komputera: laptop.local (port 30)"));
    }
};

QTEST_GUILESS_MAIN(AddressTest)
#include "tst_address.moc"
