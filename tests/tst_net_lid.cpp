// SPDX-License-Identifier: MIT
// A laptop's lid closed under a game between two copies and opened again: one side is a
// real process (support/Player.cpp) stopped with SIGSTOP and continued with SIGCONT, the
// other a window here, which stays awake. Opened within the hold, the game goes on where it
// was; opened past it, both sides end it once, as when the opponent leaves, with no box.

#include "support/OwnNetwork.h"
#include "support/PeerLink.h"
#include "support/PlayerProcess.h"
#include "support/Resumable.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A hold of seconds, against the silence that notices the closed lid, for the lids kept
// closed past it; one that a loaded machine cannot run out for those opened within it.
constexpr int kHold = 8000;
constexpr int kLongHold = 120000;
constexpr int kSilence = 1500;
const QString kHostEnds = u"Gracz się rozłączył! Gra przerwana!"_s;
const QString kGuestEnds = u"Rozłączyłes się! Gra przerwana!"_s;
const QString kAsked = u"Jesteś tam?"_s;

} // namespace

class NetLidTest : public QObject {
    Q_OBJECT

private slots:
    void lidClosed_data()
    {
        QTest::addColumn<Side>("stopped");
        QTest::addColumn<bool>("pastHold");
        QTest::newRow("the host's lid, within the hold") << Side::Host << false;
        QTest::newRow("the guest's lid, within the hold") << Side::Guest << false;
        QTest::newRow("the host's lid, past the hold") << Side::Host << true;
        QTest::newRow("the guest's lid, past the hold") << Side::Guest << true;
    }

    // The awake side moves while the other sleeps and, once it has noticed, types a line.
    void lidClosed()
    {
        QFETCH(Side, stopped);
        QFETCH(bool, pastHold);
        const bool hostSleeps = stopped == Side::Host;
        BoxWatcher watcher;
        ProcessGame game(stopped, pastHold ? kHold : kLongHold, kSilence);
        QVERIFY2(game.start(), qPrintable(game.player->transcript()));
        TForm1 &awake = *game.window;
        PlayerProcess &sleeper = *game.player;
        // The host starts; the awake side is to move as the lid closes.
        if (hostSleeps) {
            sleeper.command(u"click b5"_s);
            QTRY_COMPARE_WITH_TIMEOUT(enabledCells(awake), u"111101111"_s, kTimeout);
        }
        QPushButton *awakeMove = hostSleeps ? awake.b1 : awake.b5;
        const QString board = hostSleeps ? u"O...X...."_s : u"....X...."_s;
        const QString asked = (hostSleeps ? u"Gracz2: "_s : u"Gracz1: "_s) + kAsked;
        const QString awakeGap = hostSleeps ? kGuestWaits : kHostWaits;
        const QString awakeEnds = hostSleeps ? kGuestEnds : kHostEnds;
        const QString sleeperGap = hostSleeps ? kHostWaits : kGuestWaits;
        const QString sleeperEnds = hostSleeps ? kHostEnds : kGuestEnds;

        const qsizetype closed = sleeper.lines().size();
        sleeper.stop();
        QVERIFY(awakeMove->isEnabled());
        QTest::mouseClick(awakeMove, Qt::LeftButton);
        QCOMPARE(captions(awake), board);
        const qsizetype awakeBefore = lines(awake.Memo1).size();
        QTRY_VERIFY_WITH_TIMEOUT(lines(awake.Memo1).contains(awakeGap), kTimeout);
        sendChat(awake, kAsked);
        if (pastHold) {
            QTRY_VERIFY_WITH_TIMEOUT(lines(awake.Memo1).contains(awakeEnds), kHold + kTimeout);
            // Each side counts its hold from the last word it heard, and the sleeper may have
            // heard the other up to a ping later than it was heard: the lid stays closed past
            // the sleeper's own hold too, which is what the row is about.
            QTest::qWait(kSilence);
        } else {
            // The awake side waits for the sleeper, and does nothing else meanwhile.
            QTest::qWait(kQuiet);
            QCOMPARE(lines(awake.Memo1).mid(awakeBefore).join(u'\n'), awakeGap);
        }
        sleeper.resume();

        if (!pastHold) {
            QVERIFY2(sleeper.waitFor(u"status: "_s + kResumed, closed) >= 0, qPrintable(sleeper.transcript()));
            QTRY_VERIFY_WITH_TIMEOUT(lines(awake.Memo1).contains(kResumed), kTimeout);
            // The sleeper is to move, on the board that the awake side left.
            const QString open = hostSleeps ? u"011101111"_s : u"111101111"_s;
            QTRY_COMPARE_WITH_TIMEOUT(sleeper.board(), board + u' ' + open, kTimeout);
            QCOMPARE(enabledCells(awake), u"000000000"_s);
            QVERIFY2(sleeper.waitFor(u"chat: "_s + asked, closed) >= 0, qPrintable(sleeper.transcript()));
            // The move and the line arrived once.
            QTest::qWait(kQuiet);
            QCOMPARE(sleeper.texts(u"chat: "_s, closed), QStringList {asked});
            QCOMPARE(sleeper.texts(u"status: "_s, closed).count(u"Trwa Twoja Tura..."_s), 1);
            // And the game goes on.
            sleeper.command(hostSleeps ? u"click b9"_s : u"click b1"_s);
            QTRY_COMPARE_WITH_TIMEOUT(captions(awake), hostSleeps ? u"O...X...X"_s : u"O...X...."_s, kTimeout);
        } else {
            const qsizetype ended = sleeper.waitFor(u"status: "_s + sleeperEnds, closed);
            QVERIFY2(ended >= 0, qPrintable(sleeper.transcript()));
            QTest::qWait(kQuiet);
            QCOMPARE(lines(awake.Memo1).count(awakeEnds), 1);
            QCOMPARE(sleeper.texts(u"status: "_s, closed).count(sleeperEnds), 1);
            // It wakes to the end at once, with no gap to wait out.
            QVERIFY2(!sleeper.texts(u"status: "_s, closed).contains(sleeperGap), qPrintable(sleeper.transcript()));
            QVERIFY(!sleeper.texts(u"status: "_s, closed).contains(kResumed));
            QVERIFY(!lines(awake.Memo1).contains(kResumed));
            QCOMPARE(lines(awake.Memo2).last(), u"Nie dotarło do przeciwnika: "_s + asked);
            // The host hosts on, its seat free.
            if (hostSleeps) {
                QVERIFY2(sleeper.texts(u"status: "_s, ended).contains(u"Czekanie na drugiego Gracza..."_s), qPrintable(sleeper.transcript()));
            } else {
                QVERIFY(awake.ServerSocket1->Active());
                QCOMPARE(awake.ServerSocket1->ActiveConnections(), 0);
            }
        }
        QVERIFY2(watcher.boxes().isEmpty(), qPrintable(watcher.texts().join(u'\n')));
        QVERIFY2(sleeper.texts(u"box: "_s).isEmpty(), qPrintable(sleeper.transcript()));
    }
};

ZENKARO_NET_TEST_MAIN(NetLidTest)
#include "tst_net_lid.moc"
