// SPDX-License-Identifier: MIT
// Games on the LAN through a real Avahi daemon on loopback, started by the test in network
// and mount namespaces of its own.

#include "support/Avahi.h"
#include "support/OwnNetwork.h"
#include "support/TestSupport.h"

#include "app/RecentHosts.h"
#include "network/Discovery.h"

#include <QAbstractItemView>
#include <QCompleter>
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

QString gameEntry(const QString &host)
{
    return GameServiceName() + u" — gra w sieci lokalnej -> "_s + host;
}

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

    void hostNameIsTheMulticastName()
    {
        auto form = makeForm(freePort());
        QTRY_VERIFY_WITH_TIMEOUT(form->Discovery1->HostName().endsWith(u".local"_s), kTimeout);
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
        QTRY_VERIFY_WITH_TIMEOUT(entries(*guest).contains(entry), kTimeout);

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
