// SPDX-License-Identifier: MIT
// A game between two copies whose path is dropped for longer than the hold ends once on
// both sides, as a game whose opponent left ends, with no box; the path mended, nothing
// comes back. Made in this test's own network namespace with nftables, the hold short.

#include "support/NetFaults.h"
#include "support/OwnNetwork.h"
#include "support/Resumable.h"

#include "network/page/WebGuest.h"
#include "platform/WinSocket.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

class NetResumeHoldTest : public NetFaultsTest {
    Q_OBJECT

private slots:
    void dropOutlastsTheHold()
    {
        constexpr int kHold = 5000;
        constexpr int kSilence = 1500;
        const QString hostEnd = u"Gracz się rozłączył! Gra przerwana!"_s;
        const QString guestEnd = u"Rozłączyłes się! Gra przerwana!"_s;
        BoxWatcher watcher;
        auto host = makeResumableHost(kHold, kSilence);
        auto guest = makeResumableGuest(host->ServerSocket1->Port, host->WebGuest1->Port, kHold, kSilence);
        QVERIFY(joinResumable(*host, *guest, kFaultyHostAddress));
        QVERIFY(breakPath(Fault::Dropped, host->ServerSocket1->Port, host->WebGuest1->Port));
        QElapsedTimer dropped;
        dropped.start();
        QTRY_VERIFY_WITH_TIMEOUT(lines(host->Memo1).contains(hostEnd), kHold + 3 * kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(lines(guest->Memo1).contains(guestEnd), kTimeout);
        // Not before the hold, counted from the last word heard: at most a ping before the drop.
        QVERIFY2(dropped.elapsed() >= kHold - kSilence / 4, qPrintable(QString::number(dropped.elapsed())));
        QVERIFY(mendPaths());
        // Nothing comes back once the path does.
        QTest::qWait(kQuiet);
        QCOMPARE(lines(host->Memo1).count(hostEnd), 1);
        QCOMPARE(lines(guest->Memo1).count(guestEnd), 1);
        QVERIFY(!lines(host->Memo1).contains(kResumed));
        QVERIFY(watcher.boxes().isEmpty());
        QCOMPARE(host->ServerSocket1->ActiveConnections(), 0);
        QVERIFY(host->ServerSocket1->Active());
    }
};

ZENKARO_NET_TEST_MAIN(NetResumeHoldTest)
#include "tst_net_resume_hold.moc"
