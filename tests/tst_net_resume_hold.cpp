// SPDX-License-Identifier: MIT
// A game between two copies whose path is dropped for longer than the real 2-minute hold
// ends as a game that cannot be taken up again ends, only once the hold has run out. Made
// in this test's own network namespace with nftables; a process of its own, so that its
// minutes pass beside the other faults' suite.

#include "support/NetFaults.h"
#include "support/OwnNetwork.h"
#include "support/Resumable.h"

#include "network/WebGuest.h"
#include "platform/WinSocket.h"

#include <QElapsedTimer>
#include <QTest>

using namespace Qt::StringLiterals;

class NetResumeHoldTest : public NetFaultsTest {
    Q_OBJECT

private slots:
    // Packets dropped for longer than the real hold end the game with the very lines and
    // boxes of a game that cannot be taken up again, dropped alike, and only once the hold
    // has run out.
    void dropOutlastsTheHold()
    {
        constexpr int kHold = 120000;
        constexpr int kDrop = 130000;
        const auto afterDrop = [](bool resumable) {
            BoxWatcher watcher;
            auto host = makeResumableHost(kHold);
            auto guest = makeResumableGuest(host->ServerSocket1->Port, host->WebGuest1->Port, kHold);
            if (!resumable) {
                host->WebGuest1->Port = 0;
                guest->WebGuest1->Port = 0;
                // Such a game ends by its keepalive, made short here: the lines are the same.
                SetKeepAliveTimings({1, 1, 2, 3000});
            }
            joinAt(*host, *guest, kFaultyHostAddress);
            const auto joined = [&] { return resumable ? resumableOnBoth(*host, *guest) : guest->Edit1->isEnabled() && hostSeat(*host); };
            if (!QTest::qWaitFor(joined, kTimeout))
                return QStringList {u"no game"_s};
            const qsizetype hostBefore = lines(host->Memo1).size();
            const qsizetype guestBefore = lines(guest->Memo1).size();
            if (!breakPath(Fault::Dropped, host->ServerSocket1->Port, host->WebGuest1->Port))
                return QStringList {u"no drop"_s};
            QElapsedTimer dropped;
            dropped.start();
            // The hold, the silence before it and a heartbeat's lateness, with room to spare.
            if (!QTest::qWaitFor([&] { return watcher.boxes().size() == 2; }, kHold + 3 * kTimeout))
                return QStringList {u"boxes:"_s} + watcher.texts();
            if (resumable && dropped.elapsed() < kHold)
                return QStringList {u"ended before the hold, after %1 ms"_s.arg(dropped.elapsed())};
            // The drop's length is part of the case: the path comes back only after it.
            if (resumable)
                QTest::qWait(int(qMax<qint64>(0, kDrop - dropped.elapsed())));
            if (!mendPaths())
                return QStringList {u"not mended"_s};
            // Nothing comes back once the path does.
            QTest::qWait(kQuiet);
            return endOfGame(watcher, *host, hostBefore, *guest, guestBefore);
        };
        const QStringList today = afterDrop(false);
        SetKeepAliveTimings({});
        QCOMPARE(today.size() > 4, true);
        QCOMPARE(afterDrop(true), today);
    }
};

ZENKARO_NET_TEST_MAIN(NetResumeHoldTest)
#include "tst_net_resume_hold.moc"
