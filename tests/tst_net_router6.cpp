// SPDX-License-Identifier: MIT
#include "network/page/WebGuest.h"
#include "network/router/Pinhole.h"
#include "support/BoxWatcher.h"
#include "support/HomeRouter.h"
#include "support/LanImpostor.h"
#include "support/OwnNetwork.h"
#include "support/Sockets.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

const QString kScript = QStringLiteral(ZENKARO_TEST_SUPPORT_DIR "/home-router.sh");
const QString kHost6 = u"2001:db8:1::5"_s;
const QString kLinePrefix = u"Adres w internecie (IPv6): "_s;
const QString kNothingOpened = u"Adres w internecie (IPv6): niedostępny (router nie otworzył portu)"_s;

bool routerNft(const QString &commands)
{
    return QProcess::execute(u"ip"_s, {u"netns"_s, u"exec"_s, u"router"_s, u"nft"_s, commands}) == 0;
}

// Packets from the internet the router's firewall dropped so far.
int droppedAtRouter()
{
    static const QRegularExpression packets(u"packets (\\d+)"_s);
    const QString counter = InRouter({u"nft"_s, u"list"_s, u"counter"_s, u"inet"_s, u"zenkaro"_s, u"dropped"_s});
    return packets.match(counter).captured(1).toInt();
}

QStringList internet6Lines(const TForm1 &form)
{
    return lines(form.Memo1).filter(QRegularExpression(u"^"_s + QRegularExpression::escape(kLinePrefix)));
}

} // namespace

// The home router of tst_net_router, behind the provider's carrier-grade NAT: its own IPv4
// address on the internet side is shared (100.64.0.1), so no IPv4 port can be forwarded,
// while the LAN has a global IPv6 prefix that the router routes without NAT, its firewall
// dropping what comes in unless miniupnpd opened a pinhole. The host's stable address is
// the one given out and opened, not the temporary one it also has. The friend on the
// internet side has IPv6 only towards the host. Both copies live in this process; the guest's socket is
// made while the test's thread stands in "internet".
class Router6Test : public QObject {
    Q_OBJECT

private:
    QProcess miniupnpd;
    std::unique_ptr<TForm1> host;
    std::unique_ptr<TForm1> guest;

    void startRouter(const QString &upnp, const QString &natPmp, const QString &ipv6, const QString &ready)
    {
        miniupnpd.setProcessChannelMode(QProcess::MergedChannels);
        miniupnpd.start(kScript, {u"miniupnpd"_s, upnp, natPmp, ipv6});
        QVERIFY(miniupnpd.waitForStarted(kTimeout));
        QByteArray log;
        QVERIFY2(QTest::qWaitFor([&] {
                     log += miniupnpd.readAll();
                     return log.contains(ready.toLatin1());
                 }, kTimeout),
                 log.constData());
    }

    void host6(bool internet, quint16 port, quint16 webPort)
    {
        host = makeForm(port);
        guest = makeForm(port);
        host->InternetPortMapping = internet;
        host->WebGuest1->Port = webPort;
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QVERIFY(host->ServerSocket1->Active());
    }

    // The friend on the internet connects to the host's IPv6 address, and the router's
    // firewall drops it: the host listens, yet nothing gets through.
    void verifyDropped(quint16 port)
    {
        const int before = droppedAtRouter();
        QTcpSocket friendSocket;
        QVERIFY(InNamespace(u"internet"_s, [&] { friendSocket.connectToHost(QHostAddress(kHost6), port); }));
        QTRY_VERIFY_WITH_TIMEOUT(droppedAtRouter() > before, kTimeout);
        QCOMPARE(friendSocket.state(), QAbstractSocket::ConnectingState);
        QCOMPARE(host->ServerSocket1->ActiveConnections(), 0);
    }

    void play()
    {
        QTest::mouseClick(host->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), u"....X...."_s, kTimeout);
        QTest::mouseClick(guest->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*host), u"O...X...."_s, kTimeout);
        typeText(guest->Edit1, u"Żółw przez IPv6"_s);
        QTest::mouseClick(guest->bSendText, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(lines(host->Memo2).last(), u"Gracz2: Żółw przez IPv6"_s, kTimeout);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QProcess::execute(kScript, {u"network"_s, u"cgnat"_s}), 0);
        const QList<QNetworkAddressEntry> entries = QNetworkInterface::interfaceFromName(u"lan0"_s).addressEntries();
        QVERIFY(std::any_of(entries.cbegin(), entries.cend(), [](const QNetworkAddressEntry &entry) { return entry.isTemporary(); }));
    }

    void cleanup()
    {
        guest.reset();
        host.reset();
        miniupnpd.terminate();
        if (!miniupnpd.waitForFinished(kTimeout))
            miniupnpd.kill();
        miniupnpd.waitForFinished(kTimeout);
        routerNft(u"add table inet silence; delete table inet silence"_s);
    }

    void throughThePinhole_data()
    {
        QTest::addColumn<QString>("upnp");
        QTest::addColumn<bool>("pcp"); // false: the router refuses PCP's port
        QTest::addColumn<QString>("ready"); // miniupnpd's log line once it serves
        QTest::addColumn<quint16>("gamePort"); // 0: a free high port
        QTest::addColumn<quint16>("opened"); // the port the pinhole is for; 0: the game's
        QTest::newRow("UPnP-IGD 2") << u"yes"_s << true << u"HTTP listening on port"_s << quint16(0) << quint16(0);
        QTest::newRow("PCP only") << u"no"_s << true << u"Listening for NAT-PMP/PCP"_s << quint16(0) << quint16(0);
        // miniupnpd's UPnP opens no pinhole below 1024, its PCP does.
        QTest::newRow("port 30") << u"yes"_s << true << u"HTTP listening on port"_s << quint16(30) << quint16(30);
        // Refused, the pinhole is for the high port the host listens on beside it. (miniupnpd
        // answers PCP over IPv6 even where NAT-PMP is off: the router's firewall refuses it.)
        QTest::newRow("UPnP-IGD 2 alone, port 30") << u"yes"_s << false << u"HTTP listening on port"_s << quint16(30)
                                                   << quint16(30030);
    }

    // Before the pinhole, the friend's connection is dropped by the router's firewall; the
    // host then gives out its IPv6 address, and the friend on the internet loads the page
    // and joins by it, and they play. Once hosting stops the pinholes are gone.
    void throughThePinhole()
    {
        QFETCH(QString, upnp);
        QFETCH(bool, pcp);
        QFETCH(QString, ready);
        QFETCH(quint16, gamePort);
        QFETCH(quint16, opened);
        BoxWatcher boxes;
        startRouter(upnp, u"yes"_s, u"yes"_s, ready);
        if (!pcp)
            QVERIFY(routerNft(u"add table inet silence; add chain inet silence input { type filter hook input priority -10; };"
                              " add rule inet silence input iifname rlan meta nfproto ipv6 udp dport 5351 reject"_s));
        if (QTest::currentTestFailed())
            return;
        const quint16 webPort = freePort();
        host6(true, gamePort ? gamePort : freePort(), webPort);
        if (QTest::currentTestFailed())
            return;
        const quint16 port = opened ? opened : host->ServerSocket1->Port;
        QTRY_COMPARE_WITH_TIMEOUT(internet6Lines(*host).size(), 1, kTimeout);
        QCOMPARE(internet6Lines(*host).constFirst(),
                 kLinePrefix + u"[%1] (port %2); w przeglądarce: http://[%1]:%3/"_s.arg(kHost6).arg(port).arg(webPort));
        QVERIFY(PinholeOpen(port));
        QVERIFY(PinholeOpen(webPort));

        const QByteArray page = LoadPageFrom(u"internet"_s, QHostAddress(kHost6), webPort);
        QVERIFY2(page.startsWith("HTTP/1.1 200"), page.left(200).constData());
        guest->eSerwerHost->setText(port == host->ServerSocket1->Port ? kHost6 : u"[%1]:%2"_s.arg(kHost6).arg(port));
        QVERIFY(JoinFrom(u"internet"_s, *guest));
        play();
        if (QTest::currentTestFailed())
            return;

        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QVERIFY(!host->ServerSocket1->Active());
        QTRY_VERIFY_WITH_TIMEOUT(!PinholeOpen(port), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!PinholeOpen(webPort), kTimeout);
    }

    // Hosting without asking the router: the router's firewall is real, and the friend's
    // very attempt is dropped.
    void firewallDropsWithoutPinhole()
    {
        startRouter(u"yes"_s, u"yes"_s, u"yes"_s, u"HTTP listening on port"_s);
        if (QTest::currentTestFailed())
            return;
        host6(false, freePort(), 0);
        if (QTest::currentTestFailed())
            return;
        verifyDropped(host->ServerSocket1->Port);
        QVERIFY(internet6Lines(*host).isEmpty());
    }

    void nothingOpened_data()
    {
        QTest::addColumn<bool>("answers");
        // miniupnpd without IPv6 refuses what it cannot do: no firewall control over UPnP, and
        // the port of PCP unreachable over IPv6.
        QTest::newRow("router refuses") << true;
        QTest::newRow("router silent") << false;
    }

    // A router that opens no pinhole: the line says so, and the firewall still drops the friend.
    void nothingOpened()
    {
        QFETCH(bool, answers);
        BoxWatcher boxes;
        if (answers)
            startRouter(u"yes"_s, u"yes"_s, u"no"_s, u"HTTP listening on port"_s);
        else
            QVERIFY(routerNft(u"add table inet silence; add chain inet silence input { type filter hook input priority -10; };"
                              " add rule inet silence input iifname rlan udp dport { 1900, 5351 } drop"_s));
        if (QTest::currentTestFailed())
            return;
        host6(true, freePort(), 0);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(internet6Lines(*host), QStringList {kNothingOpened}, RouterMapping::kSearchMilliseconds + kTimeout);
        verifyDropped(host->ServerSocket1->Port);
        // The PCP requests went unanswered or were refused: their removals are sent as the
        // window goes, and the router is given its one wait.
        QElapsedTimer closing;
        closing.start();
        host->close();
        host.reset();
        qInfo("the window was gone %lld ms after it closed", closing.elapsed());
    }

    // miniupnpd removes a pinhole the moment its lease ends: asked for a short one, the
    // pinhole lives on through several leases, renewed in time. (Its PCP grants two minutes
    // at least, so this is UPnP's renewal.)
    void renewal()
    {
        constexpr int kLease = 4;
        startRouter(u"yes"_s, u"yes"_s, u"yes"_s, u"HTTP listening on port"_s);
        if (QTest::currentTestFailed())
            return;
        const quint16 port = freePort();
        Pinhole pinhole(nullptr, kLease);
        QSignalSpy opened(&pinhole, &Pinhole::opened);
        pinhole.Open(port);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kTimeout);
        QCOMPARE(opened.constFirst().at(1).value<quint16>(), port);
        QVERIFY(PinholeOpen(port));
        // The leases pass, which is what the case is about.
        QTest::qWait(2 * kLease * 1000 + 1000);
        const QByteArray routerLog = miniupnpd.readAll();
        QVERIFY2(!routerLog.contains("removing expired pinhole"), routerLog.constData());
        QVERIFY2(routerLog.contains("updating lease duration"), routerLog.constData());
        QTRY_VERIFY_WITH_TIMEOUT(PinholeOpen(port), kTimeout);
    }

    // A window closed while hosting leaves no pinhole behind: it is gone by the time the
    // window is.
    void windowClosed()
    {
        startRouter(u"no"_s, u"yes"_s, u"yes"_s, u"Listening for NAT-PMP/PCP"_s);
        if (QTest::currentTestFailed())
            return;
        host6(true, freePort(), 0);
        if (QTest::currentTestFailed())
            return;
        const quint16 port = host->ServerSocket1->Port;
        QTRY_COMPARE_WITH_TIMEOUT(internet6Lines(*host).size(), 1, kTimeout);
        QVERIFY(PinholeOpen(port));
        QElapsedTimer closing;
        closing.start();
        host->close();
        host.reset();
        qInfo("the window was gone %lld ms after it closed", closing.elapsed());
        QVERIFY(!PinholeOpen(port));
    }
};

ZENKARO_NET_TEST_MAIN(Router6Test)
#include "tst_net_router6.moc"
