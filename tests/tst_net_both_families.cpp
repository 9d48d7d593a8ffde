// SPDX-License-Identifier: MIT
#include "support/BoxWatcher.h"
#include "support/OwnNetwork.h"
#include "support/Sockets.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>

#include <sys/mount.h>

using namespace Qt::StringLiterals;

namespace {

// The host's addresses, and where nothing answers: an ifb interface that nothing is
// redirected to drops every packet sent out of it and says nothing, as a path that is down
// does.
const QString kLive4 = u"10.77.0.1"_s;
const QString kLive6 = u"fd77::1"_s;
const QString kDead4 = u"10.77.1.1"_s;
const QString kDead6 = u"fd77:1::1"_s;

// Connection attempts that went out to the IPv6 address that leads nowhere.
int attemptsIntoNowhere()
{
    QProcess nftList;
    nftList.start(u"nft"_s, {u"list"_s, u"counter"_s, u"inet"_s, u"families"_s, u"nowhere6"_s});
    if (!nftList.waitForFinished(kTimeout))
        return -1;
    static const QRegularExpression packets(u"packets (\\d+)"_s);
    return packets.match(QString::fromLatin1(nftList.readAllStandardOutput())).captured(1).toInt();
}

} // namespace

// Names with an address of each family, from a hosts file of the test's own (mounted over
// /etc/hosts in the test's mount namespace): one family's address leads nowhere.
class BothFamiliesTest : public QObject {
    Q_OBJECT

private:
    QTemporaryFile hosts;

private slots:
    void initTestCase()
    {
        QVERIFY(ip({u"link"_s, u"add"_s, u"nowhere"_s, u"type"_s, u"ifb"_s}));
        QVERIFY(ip({u"link"_s, u"set"_s, u"nowhere"_s, u"up"_s}));
        QVERIFY(ip({u"addr"_s, u"add"_s, kLive4 + u"/32"_s, u"dev"_s, u"nowhere"_s}));
        QVERIFY(ip({u"addr"_s, u"add"_s, kLive6 + u"/128"_s, u"dev"_s, u"nowhere"_s, u"nodad"_s}));
        QVERIFY(ip({u"route"_s, u"add"_s, u"10.77.1.0/24"_s, u"dev"_s, u"nowhere"_s}));
        QVERIFY(ip({u"-6"_s, u"route"_s, u"add"_s, u"fd77:1::/64"_s, u"dev"_s, u"nowhere"_s}));
        QVERIFY(nft(u"add table inet families; add counter inet families nowhere6;"
                    " add chain inet families output { type filter hook output priority 0; };"
                    " add rule inet families output ip6 daddr %1 tcp flags syn counter name nowhere6"_s.arg(kDead6)));
        QVERIFY(hosts.open());
        hosts.write(u"%1 dead-aaaa.test\n%2 dead-aaaa.test\n%3 dead-a.test\n%4 dead-a.test\n%1 refused.test\n%3 refused.test\n"_s
                        .arg(kLive4, kDead6, kLive6, kDead4)
                        .toLatin1());
        QVERIFY(hosts.flush());
        QCOMPARE(::mount(QFile::encodeName(hosts.fileName()).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr), 0);
    }

    void joinsTheFamilyThatAnswers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QAbstractSocket::NetworkLayerProtocol>("family");
        QTest::newRow("dead AAAA, live A") << u"dead-aaaa.test"_s << QAbstractSocket::IPv4Protocol;
        QTest::newRow("live AAAA, dead A") << u"dead-a.test"_s << QAbstractSocket::IPv6Protocol;
    }

    // The guest joins the family that answers. Where IPv6 leads nowhere, its attempt went
    // out first and was still unanswered when IPv4 joined: it held nothing up.
    void joinsTheFamilyThatAnswers()
    {
        QFETCH(QString, name);
        QFETCH(QAbstractSocket::NetworkLayerProtocol, family);
        const quint16 port = freePort();
        auto host = makeForm(port);
        auto guest = makeForm(port);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QVERIFY(host->ServerSocket1->Active());
        const int before = attemptsIntoNowhere();
        guest->eSerwerHost->setText(name);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(guest->Edit1->isEnabled(), kTimeout);
        QCOMPARE(guest->ClientSocket1->Socket()->Tcp()->peerAddress().protocol(), family);
        // The dead attempt's SYNs so far: the system sends it again a second after the first.
        qInfo("attempts sent to the IPv6 address that leads nowhere: %d", attemptsIntoNowhere() - before);
        if (family == QAbstractSocket::IPv4Protocol)
            QCOMPARE_GT(attemptsIntoNowhere(), before);
        QTest::mouseClick(host->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), u"....X...."_s, kTimeout);
    }

    // Where both families refuse, the guest says so once, as for one address.
    void bothRefused()
    {
        BoxWatcher boxes;
        auto guest = makeForm(freePort());
        guest->eSerwerHost->setText(u"refused.test"_s);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lines(guest->Memo1).contains(u"Nastąpił błąd! Nr błędu: 111"_s), kTimeout);
        QCOMPARE(lines(guest->Memo1).filter(u"Nastąpił błąd!"_s).size(), 1);
    }
};

ZENKARO_NET_TEST_MAIN(BothFamiliesTest)
#include "tst_net_both_families.moc"
