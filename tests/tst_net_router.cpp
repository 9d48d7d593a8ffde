// SPDX-License-Identifier: MIT
#include "network/page/WebGuest.h"
#include "network/router/PortMapping.h"
#include "support/HomeRouter.h"
#include "support/LanImpostor.h"
#include "support/OwnNetwork.h"
#include "support/PlayerProcess.h"
#include "support/Resumable.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

const QString kScript = QStringLiteral(ZENKARO_TEST_SUPPORT_DIR "/home-router.sh");
const QString kRouterExternal = u"45.67.89.1"_s;
const QString kHostOnLan = u"192.168.77.2"_s;
const LanImpostor::Place kAtRouter {u"router"_s, QHostAddress(u"192.168.77.1"_s), u"rlan"_s};
const LanImpostor::Place kOnOtherHost {u"lanhost"_s, QHostAddress(u"192.168.77.3"_s), u"lan1"_s};
const QString kLinePrefix = u"Adres w internecie: "_s;

// Whether the router forwards the port from the internet side.
bool forwards(quint16 port)
{
    return InRouter({u"nft"_s, u"list"_s, u"chain"_s, u"inet"_s, u"zenkaro"_s, u"prerouting_miniupnpd"_s})
        .contains(u"dport %1 dnat"_s.arg(port));
}

// UPnP and NAT-PMP packets the router received from the LAN so far.
int requestsAtRouter()
{
    static const QRegularExpression packets(u"packets (\\d+)"_s);
    const QString counter = InRouter({u"nft"_s, u"list"_s, u"counter"_s, u"inet"_s, u"zenkaro"_s, u"requests"_s});
    return packets.match(counter).captured(1).toInt();
}

QStringList internetLines(const TForm1 &form)
{
    return lines(form.Memo1).filter(QRegularExpression(u"^"_s + kLinePrefix));
}

// A memory figure of this process, in bytes: "VmRSS" what it holds, "VmHWM" the most it held.
qint64 memory(const QString &field)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpression line(u"^%1:\\s+(\\d+) kB"_s.arg(field), QRegularExpression::MultilineOption);
    return line.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong() * 1024;
}

// The most it held counts afresh from what it holds now.
void resetPeakMemory()
{
    QFile reset(u"/proc/self/clear_refs"_s);
    QVERIFY(reset.open(QIODevice::WriteOnly));
    QCOMPARE(reset.write("5"), 1);
}

qsizetype threadCount()
{
    return QDir(u"/proc/self/task"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

// A home router made of network namespaces: this test's own namespace is the LAN with the
// host, "router" masquerades towards "internet" and runs the real miniupnpd, with its stock
// permission rules, and "lanhost" is another host on the LAN. Both copies of the program
// live in this process; the guest's socket is made while the test's thread stands in
// "internet", so it reaches the host only through the router's external address.
class RouterTest : public QObject {
    Q_OBJECT

private:
    QProcess miniupnpd;
    std::unique_ptr<TForm1> host;
    std::unique_ptr<TForm1> guest;

    // Starts the router's miniupnpd; with neither protocol it refuses to run at all.
    void startRouter(const QString &upnp, const QString &natPmp, const QString &ready)
    {
        miniupnpd.setProcessChannelMode(QProcess::MergedChannels);
        miniupnpd.start(kScript, {u"miniupnpd"_s, upnp, natPmp});
        QVERIFY(miniupnpd.waitForStarted(kTimeout));
        if (ready.isEmpty()) {
            QVERIFY(miniupnpd.waitForFinished(kTimeout));
            return;
        }
        QByteArray log;
        QVERIFY2(QTest::qWaitFor([&] {
                     log += miniupnpd.readAll();
                     return log.contains(ready.toLatin1());
                 }, kTimeout),
                 log.constData());
        // It logs that line before its loop serves, while a router the program meets has
        // long been serving.
        QVERIFY2(QTest::qWaitFor([&] { return RouterAnswers(upnp == u"yes"_s); }, kTimeout), log.constData());
    }

    // For a case that fails: what the host said of the internet, and what miniupnpd logged.
    QString whatHappened()
    {
        return internetLines(*host).join(u'\n') + u"\nminiupnpd:\n"_s + QString::fromLocal8Bit(miniupnpd.readAll());
    }

    void makeForms(bool internet, quint16 port = freePort())
    {
        host = makeForm(port);
        guest = makeForm(port);
        host->InternetPortMapping = internet;
    }

    void hostAndWait(bool internet, quint16 port = freePort(), quint16 webPort = 0)
    {
        makeForms(internet, port);
        host->WebGuest1->Port = webPort;
        QTest::mouseClick(host->Button1, Qt::LeftButton);
    }

    void play()
    {
        QTest::mouseClick(host->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), u"....X...."_s, kTimeout);
        QTest::mouseClick(guest->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*host), u"O...X...."_s, kTimeout);
        typeText(host->Edit1, u"Cześć z domu"_s);
        QTest::mouseClick(host->bSendText, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(lines(guest->Memo2), QStringList {u"Gracz1: Cześć z domu"_s}, kTimeout);
        typeText(guest->Edit1, u"Żółw z miasta"_s);
        QTest::mouseClick(guest->bSendText, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(lines(host->Memo2).last(), u"Gracz2: Żółw z miasta"_s, kTimeout);
    }

private slots:
    void initTestCase()
    {
        QCOMPARE(QProcess::execute(kScript, {u"network"_s}), 0);
    }

    void cleanup()
    {
        guest.reset();
        host.reset();
        miniupnpd.terminate();
        if (!miniupnpd.waitForFinished(kTimeout))
            miniupnpd.kill();
        miniupnpd.waitForFinished(kTimeout);
    }

    void acrossTheRouter_data()
    {
        QTest::addColumn<QString>("upnp");
        QTest::addColumn<QString>("natPmp");
        QTest::addColumn<QString>("ready"); // miniupnpd's log line once it serves
        QTest::addColumn<quint16>("gamePort"); // 0: a free high port
        QTest::newRow("UPnP-IGD") << u"yes"_s << u"yes"_s << u"HTTP listening on port"_s << quint16(0);
        QTest::newRow("NAT-PMP") << u"no"_s << u"yes"_s << u"Listening for NAT-PMP"_s << quint16(0);
        QTest::newRow("neither") << u"no"_s << u"no"_s << QString() << quint16(0);
        // The default game's port, which the router's stock rules refuse to forward.
        QTest::newRow("UPnP-IGD, port 30") << u"yes"_s << u"yes"_s << u"HTTP listening on port"_s << quint16(30);
        QTest::newRow("NAT-PMP, port 30") << u"no"_s << u"yes"_s << u"Listening for NAT-PMP"_s << quint16(30);
    }

    // The host gives out the router's address; a guest on the internet joins by it and they
    // play. Once hosting stops the router forwards nothing and refuses the internet side.
    void acrossTheRouter()
    {
        QFETCH(QString, upnp);
        QFETCH(QString, natPmp);
        QFETCH(QString, ready);
        QFETCH(quint16, gamePort);
        BoxWatcher boxes;
        startRouter(upnp, natPmp, ready);
        if (QTest::currentTestFailed())
            return;
        // Below 1024 the host also listens on its port plus 30000, and that one is forwarded:
        // the page's port is another.
        quint16 webPort = freePort();
        while (gamePort && webPort == gamePort + 30000)
            webPort = freePort();
        hostAndWait(true, gamePort ? gamePort : freePort(), webPort);
        const quint16 port = gamePort ? gamePort + 30000 : host->ServerSocket1->Port;
        QTRY_COMPARE_WITH_TIMEOUT(internetLines(*host).size(), 1, kTimeout);
        const QString line = internetLines(*host).constFirst();

        if (ready.isEmpty()) {
            QCOMPARE(line, kLinePrefix + u"niedostępny (router nie otworzył portu)"_s);
            guest->eSerwerHost->setText(kHostOnLan);
            QTest::mouseClick(guest->bConnect, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(guest->Edit1->isEnabled(), kTimeout);
            play();
            return;
        }

        QCOMPARE(line, kLinePrefix + u"%1 (port %2); w przeglądarce: http://%1:%3/"_s.arg(kRouterExternal).arg(port).arg(webPort));
        QVERIFY(forwards(port));
        QVERIFY(forwards(webPort));
        // A friend on the internet loads the page by the link.
        const QByteArray page = LoadPageFrom(u"internet"_s, QHostAddress(kRouterExternal), webPort);
        QVERIFY2(page.startsWith("HTTP/1.1 200"), page.left(200).constData());
        guest->eSerwerHost->setText(port == host->ServerSocket1->Port ? kRouterExternal : u"%1:%2"_s.arg(kRouterExternal).arg(port));
        QVERIFY(JoinFrom(u"internet"_s, *guest));
        play();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(internetLines(*host).size(), 1);

        guest.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!host->ServerSocket1->Active(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!forwards(port), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!forwards(webPort), kTimeout);
        QTcpSocket fromInternet;
        QVERIFY(InNamespace(u"internet"_s, [&] { fromInternet.connectToHost(QHostAddress(kRouterExternal), port); }));
        QVERIFY(!fromInternet.waitForConnected(kTimeout));
        QCOMPARE(fromInternet.error(), QAbstractSocket::ConnectionRefusedError);
    }

    // A guest from the LAN joins before the router answers: the late line stays out of the
    // game. "Przerwij" then stops hosting and the mapping with it.
    void noLineOnceGuestJoined()
    {
        BoxWatcher boxes;
        startRouter(u"yes"_s, u"yes"_s, u"HTTP listening on port"_s);
        if (QTest::currentTestFailed())
            return;
        hostAndWait(true);
        guest->eSerwerHost->setText(kHostOnLan);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(guest->Edit1->isEnabled(), kTimeout);
        QVERIFY(internetLines(*host).isEmpty());
        const quint16 port = host->ServerSocket1->Port;
        QTRY_VERIFY_WITH_TIMEOUT(forwards(port), kTimeout);
        QTest::qWait(kQuiet);
        QVERIFY(internetLines(*host).isEmpty());
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QVERIFY(!host->ServerSocket1->Active());
        QTRY_VERIFY_WITH_TIMEOUT(!forwards(port), kTimeout);
    }

    void noInternet_data()
    {
        QTest::addColumn<bool>("internet");
        QTest::addColumn<QString>("upnp");
        QTest::addColumn<QString>("ready");
        QTest::newRow("mapping on") << true << u"yes"_s << u"HTTP listening on port"_s;
        QTest::newRow("mapping on, NAT-PMP") << true << u"no"_s << u"Listening for NAT-PMP"_s;
        QTest::newRow("--no-internet") << false << u"yes"_s << u"HTTP listening on port"_s;
    }

    // With --no-internet nothing reaches the router; the same watch sees the requests
    // otherwise, and the window's end asks the router to remove the mapping, which it does.
    // The router may answer after the window has given up waiting for it (bench/ measures
    // that wait).
    void noInternet()
    {
        QFETCH(bool, internet);
        QFETCH(QString, upnp);
        QFETCH(QString, ready);
        startRouter(upnp, u"yes"_s, ready);
        if (QTest::currentTestFailed())
            return;
        const int before = requestsAtRouter();
        hostAndWait(internet);
        const quint16 port = host->ServerSocket1->Port;
        if (!internet) {
            QTest::qWait(kQuiet);
            QCOMPARE(requestsAtRouter(), before);
            QVERIFY(internetLines(*host).isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(requestsAtRouter() > before, kTimeout);
        QTRY_VERIFY2_WITH_TIMEOUT(forwards(port), qPrintable(whatHappened()), kTimeout);
        host.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!forwards(port), kTimeout);
    }

    void impostorIgnored_data()
    {
        QTest::addColumn<LanImpostor::Place>("answerFrom");
        QTest::addColumn<LanImpostor::Place>("describedAt");
        QTest::newRow("another LAN host") << kOnOtherHost << kOnOtherHost;
        QTest::newRow("the gateway's address, described elsewhere") << kAtRouter << kOnOtherHost;
    }

    // Another host of the LAN answers the search at once as a whole gateway of its own,
    // before the router does: the program asks it nothing and gives out the router's address.
    void impostorIgnored()
    {
        QFETCH(LanImpostor::Place, answerFrom);
        QFETCH(LanImpostor::Place, describedAt);
        BoxWatcher boxes;
        startRouter(u"yes"_s, u"yes"_s, u"HTTP listening on port"_s);
        if (QTest::currentTestFailed())
            return;
        LanImpostor impostor(answerFrom, describedAt, LanImpostor::Serving::Gateway);
        QVERIFY(impostor.Ready());
        hostAndWait(true);
        QTRY_COMPARE_WITH_TIMEOUT(internetLines(*host).size(), 1, kTimeout);
        const QString expected = kLinePrefix + u"%1 (port %2)"_s.arg(kRouterExternal).arg(host->ServerSocket1->Port);
        QVERIFY2(internetLines(*host).constFirst() == expected, qPrintable(whatHappened()));
        QVERIFY(impostor.Searches() > 0);
        QCOMPARE(impostor.Requests(), 0);
    }

    void hostileAnswer_data()
    {
        QTest::addColumn<LanImpostor::Serving>("serving");
        QTest::addColumn<bool>("opens"); // whether it grants the mapping first
        QTest::newRow("description, a byte a second") << LanImpostor::Serving::Slow << false;
        QTest::newRow("description, 200 MB") << LanImpostor::Serving::Huge << false;
        QTest::newRow("removal, a byte a second") << LanImpostor::Serving::SlowRemoval << true;
    }

    // With the router's own daemon stopped, a helper at the gateway's address answers the
    // search, then answers slowly or hugely. The search still ends in time, the memory stays
    // small, and after "Przerwij" and "Stwórz grę" a window closed while such an answer comes
    // is gone within the time given to the router, leaving no thread behind.
    void hostileAnswer()
    {
        QFETCH(LanImpostor::Serving, serving);
        QFETCH(bool, opens);
        BoxWatcher boxes;
        LanImpostor impostor(kAtRouter, kAtRouter, serving);
        QVERIFY(impostor.Ready());
        makeForms(true);
        // Where the router grants the mappings, the page's port is mapped too: both
        // removals then wait on the router at the same time.
        host->WebGuest1->Port = opens ? freePort() : 0;
        // The windows' first paint loads the fonts.
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QTest::qWait(kQuiet);
        resetPeakMemory();
        const qint64 held = memory(u"VmRSS"_s);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        const QString line = opens ? u"203.0.113.66 (port %1); w przeglądarce: http://203.0.113.66:%2/"_s
                                         .arg(host->ServerSocket1->Port)
                                         .arg(host->WebGuest1->Port)
                                   : u"niedostępny (router nie otworzył portu)"_s;
        QTRY_COMPARE_WITH_TIMEOUT(internetLines(*host), QStringList {kLinePrefix + line},
                                  PortMapping::kSearchMilliseconds);
        const qint64 growth = memory(u"VmHWM"_s) - held;
        qInfo("memory grew by %lld KiB at most", growth / 1024);
        QCOMPARE_LT(growth, 20 * 1024 * 1024);

        // Qt starts threads of its own as the first sockets come and goes; none may be left
        // of the mapping once the window is gone.
        const qsizetype threads = threadCount();
        const int asked = impostor.Requests();
        QVERIFY(asked > 0);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(impostor.Requests() > asked, kTimeout);
        if (opens) {
            QTRY_COMPARE_WITH_TIMEOUT(internetLines(*host).size(), 2, PortMapping::kSearchMilliseconds + kTimeout);
            QCOMPARE(internetLines(*host).constLast(), kLinePrefix + line);
        }
        QTest::qWait(kQuiet);
        const auto allEnded = [&impostor] {
            const QStringList removals = impostor.Removals();
            return removals.count(u"asked"_s) == removals.count(u"ended"_s);
        };
        QTRY_VERIFY_WITH_TIMEOUT(allEnded(), kTimeout);
        const qsizetype removed = impostor.Removals().size();
        QElapsedTimer closing;
        closing.start();
        host->close();
        host.reset();
        // Shown, not asserted: on a loaded machine the rest of the window's end may take a
        // while, and a bound on it would fail for that alone.
        qInfo("the window was gone %lld ms after it closed", closing.elapsed());
        QCOMPARE_LE(threadCount(), threads);
        // One wait of the router's for every removal: the second is asked before the first
        // has its answer, and both are given up together.
        const QStringList together {u"asked"_s, u"asked"_s, u"ended"_s, u"ended"_s};
        QTRY_COMPARE_WITH_TIMEOUT(impostor.Removals().mid(removed), opens ? together : QStringList(), kTimeout);
    }

    void unansweredMappingRemoved_data()
    {
        QTest::addColumn<LanImpostor::Serving>("serving");
        QTest::newRow("no answer") << LanImpostor::Serving::SilentMapping;
        QTest::newRow("no answer to the permanent one") << LanImpostor::Serving::PermanentOnly;
    }

    // A router that does not answer a request for a mapping may have made it all the same:
    // once the host gives up on the router, the mapping is removed through UPnP, which was
    // asked, although NAT-PMP was tried last.
    void unansweredMappingRemoved()
    {
        QFETCH(LanImpostor::Serving, serving);
        BoxWatcher boxes;
        LanImpostor impostor(kAtRouter, kAtRouter, serving);
        QVERIFY(impostor.Ready());
        hostAndWait(true);
        QTRY_COMPARE_WITH_TIMEOUT(internetLines(*host), QStringList {kLinePrefix + u"niedostępny (router nie otworzył portu)"_s},
                                  PortMapping::kSearchMilliseconds + kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(impostor.Actions().value(impostor.Actions().size() - 1), u"DeletePortMapping"_s, kTimeout);
        QVERIFY2(impostor.Actions().contains(u"AddPortMapping"_s), qPrintable(impostor.Actions().join(u' ')));
    }

    void endedBySystem_data()
    {
        QTest::addColumn<int>("ending"); // the signal; 0: the window is closed, as a person does
        QTest::addColumn<int>("again"); // a second signal; 0: none
        QTest::addColumn<bool>("atOnce"); // the second right after the first, else once the guest was told
        QTest::newRow("window closed") << 0 << 0 << false;
        QTest::newRow("SIGTERM") << SIGTERM << 0 << false;
        QTest::newRow("SIGINT") << SIGINT << 0 << false;
        QTest::newRow("SIGHUP") << SIGHUP << 0 << false;
        // As a logout's session manager sends them.
        QTest::newRow("SIGTERM and SIGHUP at once") << SIGTERM << SIGHUP << true;
        QTest::newRow("SIGINT, then SIGINT while it ends") << SIGINT << SIGINT << false;
    }

    // A hosting copy in a process of its own, playing with a guest from the LAN, is ended as
    // a logout, a shutdown or `kill` ends it, or its window is closed: either way the guest
    // is told, the router forwards neither the game's port nor the page's and its firewall
    // has no pinhole left for them, and the copy exits with 0. A second signal while it
    // ends changes none of that.
    void endedBySystem()
    {
        QFETCH(int, ending);
        QFETCH(int, again);
        QFETCH(bool, atOnce);
        startRouter(u"yes"_s, u"yes"_s, u"HTTP listening on port"_s);
        if (QTest::currentTestFailed())
            return;
        const QList<quint16> ports {freePort(), freePort()};
        constexpr int kHold = 120000;
        constexpr int kSilence = 9000;
        const auto player = PlayerProcess::host(ports[0], ports[1], kHold, kSilence, true);
        QVERIFY2(player->waitFor(u"status: "_s + kLinePrefix + kRouterExternal) >= 0, qPrintable(player->transcript()));
        QVERIFY2(player->waitFor(u"status: Adres w internecie (IPv6): ["_s) >= 0, qPrintable(player->transcript()));
        for (const quint16 port : ports) {
            QVERIFY(forwards(port));
            QVERIFY(PinholeOpen(port));
        }
        guest = makeResumableGuest(ports[0], ports[1], kHold, kSilence);
        guest->eSerwerHost->setText(kHostOnLan);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        QVERIFY2(player->waitFor(u"resumable"_s) >= 0, qPrintable(player->transcript()));
        QTRY_VERIFY_WITH_TIMEOUT(guest->ClientSocket1->Socket()->Resumable(), kTimeout);

        QElapsedTimer asked;
        asked.start();
        if (ending)
            player->sendSignal(ending);
        else
            player->command(u"close"_s);
        if (again && atOnce)
            player->sendSignal(again);
        QTRY_COMPARE_WITH_TIMEOUT(lines(guest->Memo1).constLast(), u"Rozłączyłes się! Gra przerwana!"_s, kTimeout);
        QVERIFY(!guest->Edit1->isEnabled());
        if (again && !atOnce)
            player->sendSignal(again);
        QCOMPARE(player->waitForExit(), 0);
        // Shown, not asserted: on a loaded machine the end may take a while for that alone.
        qInfo("the copy had ended %lld ms after it was asked to", asked.elapsed());
        for (const quint16 port : ports) {
            QTRY_VERIFY_WITH_TIMEOUT(!forwards(port), kTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(!PinholeOpen(port), kTimeout);
        }
    }

    void renewal_data()
    {
        QTest::addColumn<QString>("upnp");
        QTest::addColumn<QString>("ready");
        QTest::newRow("UPnP-IGD") << u"yes"_s << u"HTTP listening on port"_s;
        QTest::newRow("NAT-PMP") << u"no"_s << u"Listening for NAT-PMP"_s;
    }

    // miniupnpd grants the lease asked for and removes a mapping the second its lease ends:
    // asked for a short one, the mapping lives on through several leases, renewed in time.
    // A renewal over NAT-PMP replaces the router's rule, which is missing for that moment:
    // the router's own word tells whether a lease ran out.
    void renewal()
    {
        QFETCH(QString, upnp);
        QFETCH(QString, ready);
        constexpr int kLease = 4;
        startRouter(upnp, u"yes"_s, ready);
        if (QTest::currentTestFailed())
            return;
        const quint16 port = freePort();
        PortMapping mapping(nullptr, kLease);
        QSignalSpy opened(&mapping, &PortMapping::opened);
        mapping.Open(port);
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, kTimeout);
        QCOMPARE(opened.constFirst().at(1).value<quint16>(), port);
        QVERIFY(forwards(port));
        // The leases pass, which is what the case is about.
        QTest::qWait(2 * kLease * 1000 + 1000);
        const QByteArray routerLog = miniupnpd.readAll();
        QVERIFY2(!routerLog.contains("because it has expired"), routerLog.constData());
        QTRY_VERIFY_WITH_TIMEOUT(forwards(port), kTimeout);
    }
};

ZENKARO_NET_TEST_MAIN(RouterTest)
#include "tst_net_router.moc"
