// SPDX-License-Identifier: MIT
// A Windows host under Wine behind the home router of tst_net_router, asking the real
// miniupnpd for its ports: the mappings are made at the router, the host gives out the
// address, a guest on the internet joins through them and plays, and once the Windows copy
// ends, its window closed, by Ctrl+C or by the session's end, the router forwards nothing.

#include "Wine.h"
#include "WindowsPlayer.h"

#include "support/BoxWatcher.h"
#include "support/HomeRouter.h"
#include "support/OwnNetwork.h"
#include "support/PlayerProcess.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kScript = QStringLiteral(ZENKARO_TEST_SUPPORT_DIR "/home-router.sh");
const QString kRouterExternal = u"45.67.89.1"_s;
const QString kHost6 = u"2001:db8:1::5"_s;
const QString kLinePrefix = u"Adres w internecie: "_s;
const QString kLine6Prefix = u"Adres w internecie (IPv6): "_s;
constexpr int kHold = 120000;
constexpr int kSilence = 9000;

bool forwards(quint16 port)
{
    return InRouter({u"nft"_s, u"list"_s, u"chain"_s, u"inet"_s, u"zenkaro"_s, u"prerouting_miniupnpd"_s})
        .contains(u"dport %1 dnat"_s.arg(port));
}

} // namespace

class WinRouterTest : public QObject {
    Q_OBJECT

public:
    // Closed as a person does, Ctrl+C (Wine's SIGINT), or the session's end that Windows
    // sends a program's windows at a logout or a shutdown.
    enum class Ending { WindowClosed, CtrlC, SessionEnded };
    Q_ENUM(Ending)

private:
    QProcess miniupnpd;
    std::unique_ptr<WinePrefix> windows;

    void startRouter(const QString &upnp, const QString &ready)
    {
        miniupnpd.setProcessChannelMode(QProcess::MergedChannels);
        miniupnpd.start(kScript, {u"miniupnpd"_s, upnp, u"yes"_s});
        QVERIFY(miniupnpd.waitForStarted(kTimeout));
        QByteArray log;
        QVERIFY2(QTest::qWaitFor([&] {
                     log += miniupnpd.readAll();
                     return log.contains(ready.toLatin1());
                 }, kTimeout),
                 log.constData());
        QVERIFY2(QTest::qWaitFor([&] { return RouterAnswers(upnp == u"yes"_s); }, kTimeout), log.constData());
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QProcess::execute(kScript, {u"network"_s}), 0);
        windows = std::make_unique<WinePrefix>();
        QVERIFY2(windows->error().isEmpty(), qPrintable(windows->error()));
        QVERIFY(windows->setRegistryValue(u"HKCU\\Software\\Wine\\Drivers"_s, u"Graphics"_s, u"null"_s));
    }

    void cleanupTestCase() { windows.reset(); }

    void cleanup()
    {
        miniupnpd.terminate();
        if (!miniupnpd.waitForFinished(kTimeout))
            miniupnpd.kill();
        miniupnpd.waitForFinished(kTimeout);
    }

    void acrossTheRouter_data()
    {
        QTest::addColumn<QString>("upnp");
        QTest::addColumn<QString>("ready"); // miniupnpd's log line once it serves
        QTest::addColumn<bool>("overIpv6"); // the guest joins through the pinhole, else the mapping
        QTest::addColumn<Ending>("ending");
        QTest::newRow("UPnP-IGD, window closed") << u"yes"_s << u"HTTP listening on port"_s << false << Ending::WindowClosed;
        QTest::newRow("UPnP-IGD, Ctrl+C") << u"yes"_s << u"HTTP listening on port"_s << false << Ending::CtrlC;
        QTest::newRow("NAT-PMP, window closed") << u"no"_s << u"Listening for NAT-PMP"_s << false << Ending::WindowClosed;
        QTest::newRow("NAT-PMP, Ctrl+C") << u"no"_s << u"Listening for NAT-PMP"_s << false << Ending::CtrlC;
        QTest::newRow("UPnP-IGD, session ended") << u"yes"_s << u"HTTP listening on port"_s << false << Ending::SessionEnded;
        QTest::newRow("NAT-PMP, session ended") << u"no"_s << u"Listening for NAT-PMP"_s << false << Ending::SessionEnded;
        QTest::newRow("UPnP-IGD 2 pinhole, window closed") << u"yes"_s << u"HTTP listening on port"_s << true << Ending::WindowClosed;
        QTest::newRow("PCP pinhole, Ctrl+C") << u"no"_s << u"Listening for NAT-PMP"_s << true << Ending::CtrlC;
    }

    // The Windows host is given its ports at the router and says where to join; a guest on
    // the internet joins there and they play. Once the Windows copy ends the guest is told,
    // the copy exits with 0 and the router forwards neither port nor lets them through.
    void acrossTheRouter()
    {
        QFETCH(QString, upnp);
        QFETCH(QString, ready);
        QFETCH(bool, overIpv6);
        QFETCH(Ending, ending);
        startRouter(upnp, ready);
        if (QTest::currentTestFailed())
            return;
        const quint16 gamePort = freePort();
        quint16 pagePort = freePort();
        while (pagePort == gamePort)
            pagePort = freePort();
        const auto host = PlayerProcess::host(
            gamePort, pagePort, kHold, kSilence, true,
            windowsPlayer(*windows, {}, ending == Ending::SessionEnded ? WindowsScreen::System : WindowsScreen::Offscreen));
        const auto whatHappened = [&] { return host->transcript() + u"\nminiupnpd:\n"_s + QString::fromLocal8Bit(miniupnpd.readAll()); };
        QVERIFY2(host->waitFor(u"status: "_s + kLinePrefix) >= 0, qPrintable(whatHappened()));
        QVERIFY2(host->waitFor(u"status: "_s + kLine6Prefix) >= 0, qPrintable(whatHappened()));
        QCOMPARE(host->texts(u"status: "_s + kLinePrefix),
                 QStringList {u"%1 (port %2); w przeglądarce: http://%1:%3/"_s.arg(kRouterExternal).arg(gamePort).arg(pagePort)});
        for (const quint16 port : {gamePort, pagePort})
            QVERIFY2(forwards(port), qPrintable(whatHappened()));
        // Wine 8 lists no IPv6 route at all (GetIpForwardTable2 of AF_INET6 gives none, the
        // adapters' list no IPv6 gateway): the Windows copy finds no IPv6 gateway to ask.
        if (overIpv6) {
            QEXPECT_FAIL("", "Wine 8 gives a Windows program no IPv6 routes", Abort);
            QCOMPARE(host->texts(u"status: "_s + kLine6Prefix),
                     QStringList {u"[%1] (port %2); w przeglądarce: http://[%1]:%3/"_s.arg(kHost6).arg(gamePort).arg(pagePort)});
            for (const quint16 port : {gamePort, pagePort})
                QVERIFY2(PinholeOpen(port), qPrintable(whatHappened()));
        }

        const QHostAddress address(overIpv6 ? kHost6 : kRouterExternal);
        const QByteArray page = LoadPageFrom(u"internet"_s, address, pagePort);
        QVERIFY2(page.startsWith("HTTP/1.1 200"), page.left(200).constData());
        BoxWatcher boxes;
        const auto guest = makeForm(gamePort);
        guest->eSerwerHost->setText(address.toString());
        QVERIFY2(JoinFrom(u"internet"_s, *guest), qPrintable(whatHappened()));
        host->command(u"click b5"_s);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), u"....X...."_s, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(guest->b1->isEnabled(), kTimeout);
        QTest::mouseClick(guest->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(host->board(), u"O...X.... 011101111"_s, kTimeout);
        typeText(guest->Edit1, u"Żółw z miasta"_s);
        QTest::mouseClick(guest->bSendText, Qt::LeftButton);
        QVERIFY2(host->waitFor(u"chat: Gracz2: Żółw z miasta"_s) >= 0, qPrintable(whatHappened()));

        switch (ending) {
        case Ending::WindowClosed:
            host->command(u"close"_s);
            break;
        case Ending::CtrlC:
            host->sendSignal(SIGINT);
            break;
        case Ending::SessionEnded:
            QCOMPARE(windows->run(u"wineboot"_s, {u"--end-session"_s}).exitCode, 0);
            break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(lines(guest->Memo1).constLast(), u"Rozłączyłes się! Gra przerwana!"_s, kTimeout);
        QCOMPARE(host->waitForExit(), 0);
        for (const quint16 port : {gamePort, pagePort}) {
            QTRY_VERIFY_WITH_TIMEOUT(!forwards(port), kTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(!PinholeOpen(port), kTimeout);
        }
        QVERIFY(boxes.boxes().isEmpty());
    }
};

ZENKARO_NET_TEST_MAIN(WinRouterTest)
#include "tst_win_router.moc"
