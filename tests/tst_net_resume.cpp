// SPDX-License-Identifier: MIT
// A game between two copies survives the network failing under it for real, at the real
// hold and silence: packets dropped, connections reset, the link down, the host
// unreachable, each made in this test's own network namespace with nftables and ip. A drop
// past the hold is tst_net_resume_hold's.

#include "support/NetFaults.h"
#include "support/OwnNetwork.h"
#include "support/Resumable.h"

#include "network/page/WebGuest.h"
#include "platform/WinSocket.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

bool gapShown(const TForm1 &host, const TForm1 &guest)
{
    return lines(host.Memo1).contains(kHostWaits) && lines(guest.Memo1).contains(kGuestWaits);
}

} // namespace

Q_DECLARE_METATYPE(Fault)

class NetResumeTest : public NetFaultsTest {
    Q_OBJECT

private slots:
    void survivesAFault_data()
    {
        QTest::addColumn<Fault>("fault");
        // How long the packets are dropped; 0: until both ends show the gap.
        QTest::addColumn<int>("milliseconds");
        // Whether the ends notice: a drop shorter than the silence is carried by TCP alone.
        QTest::addColumn<bool>("noticed");
        QTest::newRow("packets dropped for 3 s") << Fault::Dropped << 3000 << false;
        QTest::newRow("packets dropped for 30 s") << Fault::Dropped << 30000 << true;
        QTest::newRow("connections reset") << Fault::Reset << 0 << true;
        QTest::newRow("the link taken down") << Fault::LinkDown << 0 << true;
        QTest::newRow("the host unreachable") << Fault::Unreachable << 0 << true;
    }

    // After the fault both ends play on from the same board and turn, and the chat lines
    // typed meanwhile on either side arrive once, in order.
    void survivesAFault()
    {
        QFETCH(Fault, fault);
        QFETCH(int, milliseconds);
        QFETCH(bool, noticed);
        BoxWatcher watcher;
        auto host = makeResumableHost();
        auto guest = makeResumableGuest(host->ServerSocket1->Port, host->WebGuest1->Port);
        QVERIFY(joinResumable(*host, *guest, kFaultyHostAddress));
        QTest::mouseClick(host->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*guest), u"111101111"_s, kTimeout);

        QVERIFY(breakPath(fault, host->ServerSocket1->Port, host->WebGuest1->Port));
        const QDeadlineTimer dropEnds(milliseconds);
        // Also what makes the reset reach the guest at once.
        sendChat(*guest, u"Jesteś tam?"_s);
        QStringList guestSaid {u"Gracz2: Jesteś tam?"_s};
        // Over a connection that only stalled, lines sent one after another may arrive
        // together, and a chat line on the wire has no end: there the guest types one.
        if (noticed) {
            // Noticed within 9 s of silence and a moment, and before a drop ends.
            const int guard = milliseconds > 0 ? int(dropEnds.remainingTime()) : kTimeout;
            QVERIFY(QTest::qWaitFor([&] { return gapShown(*host, *guest); }, guard));
            QCOMPARE(enabledCells(*host), u"000000000"_s);
            QCOMPARE(enabledCells(*guest), u"000000000"_s);
            sendChat(*guest, u"Wracam"_s);
            sendChat(*guest, u"Już"_s);
            guestSaid << u"Gracz2: Wracam"_s << u"Gracz2: Już"_s;
        }
        sendChat(*host, u"Gdzie jesteś?"_s);
        // The drop's length is what the row is about.
        if (milliseconds > 0)
            QTest::qWait(int(dropEnds.remainingTime()));
        QVERIFY(mendPaths());

        if (noticed)
            QVERIFY(bothSaid(*host, *guest, kResumed));
        QTRY_COMPARE_WITH_TIMEOUT(lines(host->Memo2).filter(u"Gracz2:"_s), guestSaid, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(lines(guest->Memo2).filter(u"Gracz1:"_s), QStringList {u"Gracz1: Gdzie jesteś?"_s}, kTimeout);
        QCOMPARE(captions(*host), u"....X...."_s);
        QCOMPARE(captions(*guest), u"....X...."_s);
        QCOMPARE(enabledCells(*host), u"000000000"_s);
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*guest), u"111101111"_s, kTimeout);
        QTest::mouseClick(guest->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*host), u"O...X...."_s, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*host), u"011101111"_s, kTimeout);
        if (!noticed) {
            for (const QString &line : {kHostWaits, kGuestWaits, kResumed}) {
                QVERIFY(!lines(host->Memo1).contains(line));
                QVERIFY(!lines(guest->Memo1).contains(line));
            }
        }
        QVERIFY2(watcher.boxes().isEmpty(), qPrintable(watcher.texts().join(u'\n')));
    }

    // While every packet is dropped, the guest tries the host's page port at least every
    // 2 s, each try a connection of its own, so that a path back with about 2 s of the hold
    // left still takes the game up.
    void triesEveryTwoSeconds()
    {
        constexpr int kHold = 16000;
        constexpr int kSilence = 1500;
        BoxWatcher watcher;
        auto host = makeResumableHost(kHold, kSilence);
        auto guest = makeResumableGuest(host->ServerSocket1->Port, host->WebGuest1->Port, kHold, kSilence);
        QVERIFY(joinResumable(*host, *guest, kFaultyHostAddress));
        const QString page = QString::number(host->WebGuest1->Port);
        QVERIFY(nft(u"add table inet zenkaro_filter\n"
                    "add set inet zenkaro_filter tries { type inet_service; flags dynamic; }\n"_s));
        QVERIFY(filterInput(QStringList {u"tcp dport %1 tcp flags & (syn | ack) == syn add @tries { tcp sport }"_s.arg(page)}
                            + tcpPortRules({host->ServerSocket1->Port, host->WebGuest1->Port}, u"drop"_s)));
        const QDeadlineTimer pathBack(kHold - 2000);
        QTRY_VERIFY_WITH_TIMEOUT(gapShown(*host, *guest), kTimeout);
        QElapsedTimer trying;
        trying.start();
        const int before = triesSeen();
        // The drop's length is what the case is about.
        QTest::qWait(int(pathBack.remainingTime()));
        const int tries = triesSeen() - before;
        QVERIFY2(tries >= int(trying.elapsed() / 2000), qPrintable(u"%1 tries in %2 ms"_s.arg(tries).arg(trying.elapsed())));
        QVERIFY(mendPaths());
        QVERIFY(bothSaid(*host, *guest, kResumed));
        QVERIFY(watcher.boxes().isEmpty());
    }

    void notKeptSaidOnce_data()
    {
        // What a firewall does with the host's page port; nothing when empty.
        QTest::addColumn<QString>("statement");
        QTest::newRow("page port dropped") << u"drop"_s;
        QTest::newRow("page port refused") << u"reject with tcp reset"_s;
        QTest::newRow("page port open") << QString();
    }

    // A guest that cannot reach the host's page port says once, as the game starts, that a
    // drop would end the game, and plays on; a guest that reaches it says nothing of the kind.
    void notKeptSaidOnce()
    {
        QFETCH(QString, statement);
        BoxWatcher watcher;
        auto host = makeResumableHost();
        auto guest = makeResumableGuest(host->ServerSocket1->Port, host->WebGuest1->Port);
        if (!statement.isEmpty())
            QVERIFY(filterInput(tcpPortRules({host->WebGuest1->Port}, statement)));
        const QString notKept
            = u"Po zerwaniu połączenia gry nie da się wznowić (port %1 gospodarza niedostępny)"_s.arg(host->WebGuest1->Port);
        joinAt(*host, *guest, kFaultyHostAddress);
        if (statement.isEmpty())
            QTRY_VERIFY_WITH_TIMEOUT(resumableOnBoth(*host, *guest), kTimeout);
        else
            QTRY_VERIFY_WITH_TIMEOUT(lines(guest->Memo1).contains(notKept), kTimeout);

        QTest::mouseClick(host->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*guest), u"111101111"_s, kTimeout);
        QTest::mouseClick(guest->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*host), u"O...X...."_s, kTimeout);
        QTest::qWait(kQuiet);
        QCOMPARE(lines(guest->Memo1).count(notKept), statement.isEmpty() ? 0 : 1);
        QVERIFY(!lines(host->Memo1).contains(notKept));
        QCOMPARE(guest->ClientSocket1->Socket()->Resumable(), statement.isEmpty());
        QVERIFY2(watcher.boxes().isEmpty(), qPrintable(watcher.texts().join(u'\n')));
    }

private:
    // How many connections the guest began towards the page's port, by their own ports.
    static int triesSeen()
    {
        QProcess nftList;
        nftList.start(u"nft"_s, {u"-j"_s, u"list"_s, u"set"_s, u"inet"_s, u"zenkaro_filter"_s, u"tries"_s});
        if (!nftList.waitForFinished(kTimeout))
            return -1;
        const QJsonArray listed = QJsonDocument::fromJson(nftList.readAllStandardOutput()).object().value(u"nftables"_s).toArray();
        for (const QJsonValue &entry : listed) {
            if (entry.toObject().contains(u"set"_s))
                return int(entry.toObject().value(u"set"_s).toObject().value(u"elem"_s).toArray().size());
        }
        return 0;
    }
};

ZENKARO_NET_TEST_MAIN(NetResumeTest)
#include "tst_net_resume.moc"
