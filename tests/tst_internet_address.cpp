// SPDX-License-Identifier: MIT
#include "roles/InternetAddress.h"

#include <QTest>

using namespace Qt::StringLiterals;

// The host's line about its internet address, for each kind of address a router reports.
class InternetAddressTest : public QObject {
    Q_OBJECT

private slots:
    void line_data()
    {
        QTest::addColumn<QString>("external"); // empty: the router opened nothing
        QTest::addColumn<QString>("line");

        // The last loop below puts each address in place of %1; the other rows spell their
        // expected lines out in full.
        const QString shared = u"Adres w internecie: %1 jest współdzielony przez dostawcę i nieosiągalny z internetu; "
                               u"niech grę założy drugi Gracz"_s;
        QTest::newRow("public") << u"45.67.89.1"_s << u"Adres w internecie: 45.67.89.1 (port 3030)"_s;
        QTest::newRow("just past 172.16/12") << u"172.32.0.1"_s << u"Adres w internecie: 172.32.0.1 (port 3030)"_s;
        QTest::newRow("just past 100.64/10") << u"100.128.0.1"_s << u"Adres w internecie: 100.128.0.1 (port 3030)"_s;
        QTest::newRow("none") << QString() << u"Adres w internecie: niedostępny (router nie otworzył portu)"_s;
        // Kinds of address that cannot be a host's own on the internet: 0/8, loopback, link-local,
        // multicast, and 240/4 with broadcast. The expected line leaves the address out, unlike
        // the one for shared addresses.
        for (const QString &address : {u"0.0.0.0"_s, u"0.1.2.3"_s, u"127.0.0.1"_s, u"169.254.7.8"_s, u"224.0.0.251"_s,
                                      u"239.255.255.250"_s, u"240.0.0.1"_s, u"255.255.255.255"_s})
            QTest::newRow(qPrintable(address)) << address << u"Adres w internecie: niedostępny (router nie ma adresu w internecie)"_s;
        QTest::newRow("just past 169.254/16") << u"169.255.0.1"_s << u"Adres w internecie: 169.255.0.1 (port 3030)"_s;
        QTest::newRow("just before 224/4") << u"223.255.255.254"_s << u"Adres w internecie: 223.255.255.254 (port 3030)"_s;
        for (const QString &address : {u"10.1.2.3"_s, u"172.16.0.1"_s, u"172.31.255.254"_s, u"192.168.1.1"_s,
                                      u"100.64.0.1"_s, u"100.127.255.254"_s})
            QTest::newRow(qPrintable(address)) << address << shared.arg(address);
    }

    void line()
    {
        QFETCH(QString, external);
        QFETCH(QString, line);
        // An empty text makes a null QHostAddress, which is how the "none" row says that no
        // address was opened.
        QCOMPARE(InternetAddressLine(QHostAddress(external), 3030), line);
    }

    void line6_data()
    {
        QTest::addColumn<QString>("address"); // empty: nothing opened
        // QTest wants each value in a row to have exactly its column's type, hence the quint16(0)
        // below: a bare 0 would be an int. With 0 the expected line has no browser part.
        QTest::addColumn<quint16>("webPort");
        QTest::addColumn<bool>("noAddress");
        QTest::addColumn<QString>("line");
        QTest::newRow("opened") << u"2001:db8:1::5"_s << quint16(0) << false << u"Adres w internecie (IPv6): [2001:db8:1::5] (port 3030)"_s;
        QTest::newRow("opened, with the page") << u"2001:db8:1::5"_s << quint16(8030) << false
                                               << u"Adres w internecie (IPv6): [2001:db8:1::5] (port 3030); w przeglądarce: http://[2001:db8:1::5]:8030/"_s;
        QTest::newRow("router opened nothing") << QString() << quint16(0) << false
                                               << u"Adres w internecie (IPv6): niedostępny (router nie otworzył portu)"_s;
        // This row and the one before it both pass a null address; noAddress alone picks the
        // reason given.
        QTest::newRow("no address") << QString() << quint16(0) << true
                                    << u"Adres w internecie (IPv6): niedostępny (ten komputer nie ma adresu IPv6 w internecie)"_s;
    }

    void line6()
    {
        QFETCH(QString, address);
        QFETCH(quint16, webPort);
        QFETCH(bool, noAddress);
        QFETCH(QString, line);
        QCOMPARE(InternetAddress6Line(QHostAddress(address), 3030, webPort, noAddress), line);
    }
};

QTEST_GUILESS_MAIN(InternetAddressTest)
#include "tst_internet_address.moc"
