// SPDX-License-Identifier: MIT
#include "support/OwnNetwork.h"
#include "support/TestSupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kScript = QStringLiteral(ZENKARO_TEST_SUPPORT_DIR "/home-router.sh");
const QString kRouterExternal = u"45.67.89.1"_s;
const QString kHostOnLan = u"192.168.77.2"_s;
const QString kLinePrefix = u"Adres w internecie: "_s;

// Runs a command to its end and gives its standard output; empty when it failed.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(kTimeout) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString inRouter(const QStringList &command)
{
    return run(u"ip"_s, QStringList {u"netns"_s, u"exec"_s, u"router"_s} + command);
}

// Whether the router forwards the port from the internet side.
bool forwards(quint16 port)
{
    return inRouter({u"nft"_s, u"list"_s, u"chain"_s, u"inet"_s, u"zenkaro"_s, u"prerouting_miniupnpd"_s})
        .contains(u"dport %1 dnat"_s.arg(port));
}

// UPnP and NAT-PMP packets the router received from the LAN so far.
int requestsAtRouter()
{
    static const QRegularExpression packets(u"packets (\\d+)"_s);
    const QString counter = inRouter({u"nft"_s, u"list"_s, u"counter"_s, u"inet"_s, u"zenkaro"_s, u"requests"_s});
    return packets.match(counter).captured(1).toInt();
}

// Runs the work with the calling thread in the named network namespace: a socket keeps the
// namespace it was made in, so the sockets the work makes belong to that network.
template<typename Work>
bool inNamespace(const QString &name, Work work)
{
    const int home = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int there = ::open(qPrintable(u"/run/netns/"_s + name), O_RDONLY | O_CLOEXEC);
    const bool entered = home >= 0 && there >= 0 && ::setns(there, CLONE_NEWNET) == 0;
    if (entered) {
        work();
        ::setns(home, CLONE_NEWNET);
    }
    for (const int fd : {home, there}) {
        if (fd >= 0)
            ::close(fd);
    }
    return entered;
}

QStringList internetLines(const TForm1 &form)
{
    return lines(form.Memo1).filter(QRegularExpression(u"^"_s + kLinePrefix));
}

} // namespace

// A home router made of network namespaces: this test's own namespace is the LAN with the
// host, "router" masquerades towards "internet" and runs the real miniupnpd. Both copies of
// the program live in this process; the guest's socket is made while the test's thread
// stands in "internet", so it reaches the host only through the router's external address.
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
    }

    void hostAndWait(bool internet)
    {
        const quint16 port = freePort();
        host = makeForm(port);
        guest = makeForm(port);
        host->InternetPortMapping = internet;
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
        QTest::newRow("UPnP-IGD") << u"yes"_s << u"yes"_s << u"HTTP listening on port"_s;
        QTest::newRow("NAT-PMP") << u"no"_s << u"yes"_s << u"Listening for NAT-PMP"_s;
        QTest::newRow("neither") << u"no"_s << u"no"_s << QString();
    }

    // The host gives out the router's address; a guest on the internet joins by it and they
    // play. Once hosting stops the router forwards nothing and refuses the internet side.
    void acrossTheRouter()
    {
        QFETCH(QString, upnp);
        QFETCH(QString, natPmp);
        QFETCH(QString, ready);
        BoxWatcher boxes;
        startRouter(upnp, natPmp, ready);
        if (QTest::currentTestFailed())
            return;
        hostAndWait(true);
        const quint16 port = host->ServerSocket1->Port;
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

        QCOMPARE(line, kLinePrefix + u"%1 (port %2)"_s.arg(kRouterExternal).arg(port));
        QVERIFY(forwards(port));
        guest->eSerwerHost->setText(kRouterExternal);
        bool joined = false;
        QVERIFY(inNamespace(u"internet"_s, [&] {
            QTest::mouseClick(guest->bConnect, Qt::LeftButton);
            joined = QTest::qWaitFor([&] { return guest->Edit1->isEnabled(); }, kTimeout);
        }));
        QVERIFY(joined);
        play();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(internetLines(*host).size(), 1);

        guest.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!host->ServerSocket1->Active(), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!forwards(port), kTimeout);
        QTcpSocket fromInternet;
        QVERIFY(inNamespace(u"internet"_s, [&] { fromInternet.connectToHost(QHostAddress(kRouterExternal), port); }));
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
        QTest::newRow("mapping on") << true;
        QTest::newRow("--no-internet") << false;
    }

    // With --no-internet nothing reaches the router; the same watch sees the requests
    // otherwise, and the window's end removes the mapping before it is gone.
    void noInternet()
    {
        QFETCH(bool, internet);
        startRouter(u"yes"_s, u"yes"_s, u"HTTP listening on port"_s);
        if (QTest::currentTestFailed())
            return;
        const int before = requestsAtRouter();
        hostAndWait(internet);
        const quint16 port = host->ServerSocket1->Port;
        QTest::qWait(kQuiet);
        QCOMPARE(requestsAtRouter() > before, internet);
        if (!internet) {
            QVERIFY(internetLines(*host).isEmpty());
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(forwards(port), kTimeout);
        host.reset();
        QVERIFY(!forwards(port));
    }
};

ZENKARO_NET_TEST_MAIN(RouterTest)
#include "tst_net_router.moc"
