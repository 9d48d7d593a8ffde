// SPDX-License-Identifier: MIT
// Games on the LAN through a real Avahi daemon on loopback, started by the test in network
// and mount namespaces of its own.

#include "support/Avahi.h"
#include "support/OwnNetwork.h"
#include "support/TestSupport.h"

#include "app/RecentHosts.h"
#include "network/lan/Discovery.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// What the host field's list offers: each entry's label and the text choosing it puts in.
QStringList entries(const TForm1 &form)
{
    const QAbstractItemModel *model = form.eSerwerHost->completer()->model();
    QStringList result;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        result << index.data().toString() + u" -> "_s + index.data(Qt::UserRole).toString();
    }
    return result;
}

// The daemon's name for this computer, which the machine's own name is not.
const QString kComputer = QString::fromLatin1(AvahiDaemon::kHostName);
const QString kComputerLocal = kComputer + u".local"_s;

// This copy's game as another copy on the same computer lists it.
QString gameEntry(const QString &host)
{
    return GameServiceName(kComputer) + u" — gra w sieci lokalnej ("_s + kComputerLocal + u", 127.0.0.1) -> "_s + host;
}

qsizetype gameCount(const TForm1 &form)
{
    return entries(form).filter(u" — gra w sieci lokalnej ("_s).size();
}

// The host's line of where to join, the last one written.
QString whereToJoin(const TForm1 &host)
{
    const QStringList said = lines(host.Memo1).filter(u"Adresy tego komputera"_s);
    return said.isEmpty() ? QString() : said.constLast();
}

// More than a client's 1024 objects would hold with a resolver for each.
constexpr int kOthersGames = 1200;
// Announcing, browsing and resolving them takes the daemon some seconds.
constexpr int kCrowdTimeout = 30000;
// A crowd that has all come in is quiet for this long.
constexpr int kCrowdSettleMs = 2000;

// Longer than the daemon's five seconds for resolving a game, so that the first try fails.
constexpr int kLateAddressMs = 7000;

quint16 otherFreePort(quint16 taken)
{
    quint16 port = freePort();
    while (port == taken)
        port = freePort();
    return port;
}

} // namespace

class NetDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        useOwnSettings();
        if (const QString why = m_avahi.start(); !why.isEmpty())
            QFAIL(qPrintable(u"no Avahi daemon for the test: "_s + why));
    }

    // A test that failed half-way leaves no other client announcing to the next.
    void cleanup() { m_avahi.withdrawOthersGames(); }

    void hostNameIsTheMulticastName()
    {
        auto form = makeForm(freePort());
        QTRY_COMPARE_WITH_TIMEOUT(form->Discovery1->HostName(), kComputerLocal, kTimeout);
    }

    void hostedGameIsListedWithItsPort_data()
    {
        QTest::addColumn<bool>("samePort");
        QTest::newRow("same port as the guest's") << true;
        QTest::newRow("another port") << false;
    }

    void hostedGameIsListedWithItsPort()
    {
        QFETCH(bool, samePort);
        const quint16 port = freePort();
        auto host = makeForm(port);
        auto guest = makeForm(samePort ? port : otherFreePort(port));
        const BoxWatcher boxes;
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        const QString entry = gameEntry(samePort ? u"127.0.0.1"_s : u"127.0.0.1:%1"_s.arg(port));
        QTRY_VERIFY2_WITH_TIMEOUT(entries(*guest).contains(entry), qPrintable(entries(*guest).join(u'|')), kTimeout);
        // The game's name and the line of where to join name the computer alike.
        QVERIFY2(whereToJoin(*host).contains(kComputerLocal), qPrintable(whereToJoin(*host)));

        // Hosting stops: the game leaves the list; hosting again announces it again.
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!entries(*guest).contains(entry), kTimeout);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(entries(*guest).contains(entry), kTimeout);
        QCOMPARE(boxes.texts(), QStringList());
    }

    void choosingTheGameJoinsIt()
    {
        const quint16 port = freePort();
        auto host = makeForm(port);
        auto guest = makeForm(port);
        auto onlooker = makeForm(port);
        const BoxWatcher boxes;
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        const QString entry = gameEntry(u"127.0.0.1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(entries(*guest).contains(entry), kTimeout);

        guest->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(guest.get(), kTimeout));
        QTest::mouseClick(guest->eSerwerHost, Qt::LeftButton);
        QAbstractItemView *list = guest->eSerwerHost->completer()->popup();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), kTimeout);
        // The LAN's games come first.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(guest->eSerwerHost->text(), u"127.0.0.1"_s);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lines(host->Memo1).contains(u"Połączenie Udane!"_s), kTimeout);

        // A game with its guest is no longer offered.
        QTRY_VERIFY_WITH_TIMEOUT(!entries(*onlooker).contains(entry), kTimeout);
        QCOMPARE(RecentHosts().value(0), u"127.0.0.1"_s);
        QCOMPARE(boxes.texts(), QStringList());
    }

    void gamesComeBackWhenTheDaemonRestarts()
    {
        const quint16 port = freePort();
        auto host = makeForm(port);
        auto guest = makeForm(port);
        const BoxWatcher boxes;
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        const QString entry = gameEntry(u"127.0.0.1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(entries(*guest).contains(entry), kTimeout);

        m_avahi.stopAvahi();
        QTRY_VERIFY_WITH_TIMEOUT(!entries(*guest).contains(entry), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(host->Discovery1->HostName(), QString(), kTimeout);
        if (const QString why = m_avahi.startAvahi(); !why.isEmpty())
            QFAIL(qPrintable(why));
        // The host still hosts: its game is announced and listed again by itself.
        QTRY_VERIFY_WITH_TIMEOUT(entries(*guest).contains(entry), kTimeout);
        QCOMPARE(host->Discovery1->HostName(), kComputerLocal);

        // Hosting anew tells where to join by the computer's name again.
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!entries(*guest).contains(entry), kTimeout);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(entries(*guest).contains(entry), kTimeout);
        QVERIFY2(whereToJoin(*host).contains(kComputerLocal), qPrintable(whereToJoin(*host)));
        QCOMPARE(boxes.texts(), QStringList());
    }

    // Another client announces more games than the daemon allows one client objects: the
    // host's own game is still announced and listed, and the list stays short.
    void crowdedLanStillListsTheHostsGame()
    {
        m_avahi.announceOthersGames(kOthersGames);
        QVERIFY(m_avahi.othersGamesAnnounced(kCrowdTimeout));
        const quint16 port = freePort();
        auto guest = makeForm(port);
        QTRY_COMPARE_WITH_TIMEOUT(gameCount(*guest), Discovery::kShownGames, kCrowdTimeout);
        // The list keeps the games seen last: the crowd is let in whole first, or its latecomers
        // would push the host's game out, as they would any game seen before them.
        QSignalSpy changed(guest->Discovery1, &Discovery::gamesChanged);
        const QDeadlineTimer crowdIn(kCrowdTimeout);
        while (changed.wait(kCrowdSettleMs) && !crowdIn.hasExpired())
            changed.clear();
        QVERIFY(!crowdIn.hasExpired());
        auto host = makeForm(port);
        const BoxWatcher boxes;
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(entries(*guest).contains(gameEntry(u"127.0.0.1"_s)), kCrowdTimeout);
        QCOMPARE(gameCount(*guest), Discovery::kShownGames);
        // The host's own game may be listed before the others are all resolved.
        QTRY_VERIFY_WITH_TIMEOUT(entries(*host).contains(gameEntry(u"127.0.0.1"_s)), kCrowdTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(gameCount(*host), Discovery::kShownGames, kCrowdTimeout);
        m_avahi.withdrawOthersGames();
        QTRY_COMPARE_WITH_TIMEOUT(gameCount(*guest), 1, kCrowdTimeout);
        QCOMPARE(boxes.texts(), QStringList());
    }

    // The game's computer has no address yet: resolving fails, and is tried again until the
    // address comes.
    void gameResolvedOnlyLaterIsListed()
    {
        m_avahi.announceGameAddressedLate(kLateAddressMs);
        QVERIFY(m_avahi.othersGamesAnnounced(kTimeout));
        auto guest = makeForm(freePort());
        const QString entry = u"Gra bez adresu — gra w sieci lokalnej (bez-adresu.local, 127.0.0.1) -> 127.0.0.1:20000"_s;
        QTRY_VERIFY_WITH_TIMEOUT(entries(*guest).contains(entry), kLateAddressMs + kTimeout);
        m_avahi.withdrawOthersGames();
        QTRY_VERIFY_WITH_TIMEOUT(!entries(*guest).contains(entry), kTimeout);
    }

    // Runs last: it stops the daemon.
    void withoutTheDaemonOnlyRecentHostsAreListed()
    {
        const quint16 port = freePort();
        auto host = makeForm(port);
        auto guest = makeForm(port);
        const BoxWatcher boxes;
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(entries(*guest).contains(gameEntry(u"127.0.0.1"_s)), kTimeout);

        m_avahi.stopAvahi();
        QStringList recent;
        for (const QString &recentHost : RecentHosts())
            recent << recentHost + u" -> "_s + recentHost;
        QTRY_COMPARE_WITH_TIMEOUT(entries(*guest), recent, kTimeout);
        QCOMPARE(guest->Discovery1->HostName(), QString());
        auto later = makeForm(port);
        QCOMPARE(entries(*later), recent);
        QCOMPARE(lines(later->Memo1), lines(guest->Memo1));
        QCOMPARE(boxes.texts(), QStringList());
    }

private:
    AvahiDaemon m_avahi;
};

ZENKARO_NET_TEST_MAIN(NetDiscoveryTest)
#include "tst_net_discovery.moc"
