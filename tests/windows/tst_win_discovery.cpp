// SPDX-License-Identifier: MIT
// A Windows copy where the system has no DNS-SD functions, as Wine has none: it still joins
// and hosts, its game is joined, and its host field's list holds its recent hosts alone.

#include "Wine.h"
#include "WindowsPlayer.h"

#include "support/OwnNetwork.h"
#include "support/PlayerProcess.h"
#include "support/TestSupport.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A copy that left is let go soon.
constexpr int kHold = 2000;
constexpr int kSilence = 1500;

} // namespace

class WinDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_windows = std::make_unique<WinePrefix>();
        QVERIFY2(m_windows->error().isEmpty(), qPrintable(m_windows->error()));
    }

    void cleanupTestCase() { m_windows.reset(); }

    // One Windows copy, whose recent hosts live as long as it does: it joins a Linux copy,
    // leaves, then hosts on the same port and is joined by it.
    void hostsWithoutDnsSd()
    {
        const BoxWatcher boxes;
        ProcessGame game(Side::Guest, kHold, kSilence);
        game.program = windowsPlayer(*m_windows);
        QVERIFY2(game.start(), qPrintable(game.player->transcript()));
        TForm1 &linux = *game.window;
        PlayerProcess &windows = *game.player;

        windows.command(u"click bConnect"_s);
        QTRY_VERIFY_WITH_TIMEOUT(!linux.ServerSocket1->Active(), kHold + kTimeout);

        qsizetype from = windows.lines().size();
        windows.command(u"click Button1"_s);
        // Without multicast DNS the line of where to join names no computer; the page's line
        // comes once the game's port listens.
        const qsizetype where = windows.waitFor(u"status: Adresy tego komputera: "_s, from);
        QVERIFY2(where >= 0 && windows.waitFor(u"status: W przeglądarce: "_s, where) >= 0, qPrintable(windows.transcript()));
        QVERIFY2(!windows.lines()[where].text.contains(u".local"_s), qPrintable(windows.transcript()));
        linux.eSerwerHost->setText(u"127.0.0.1"_s);
        QTest::mouseClick(linux.bConnect, Qt::LeftButton);
        QVERIFY2(windows.waitFor(u"status: Połączenie Udane!"_s, from) >= 0, qPrintable(windows.transcript()));

        from = windows.lines().size();
        windows.command(u"hosts"_s);
        const qsizetype answer = windows.waitFor(u"hosts: "_s, from);
        QVERIFY2(answer >= 0, qPrintable(windows.transcript()));
        QCOMPARE(windows.lines()[answer].text, u"hosts: 127.0.0.1 -> 127.0.0.1"_s);
        QCOMPARE(windows.texts(u"box: "_s), QStringList());
        // The host closes its window while the guest's first messages may be on their way:
        // the guest reads that the game ended, and no error.
        windows.command(u"quit"_s);
        QCOMPARE(windows.waitForExit(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(lines(linux.Memo1).contains(u"Rozłączyłes się! Gra przerwana!"_s), kTimeout);
        QVERIFY2(boxes.texts().isEmpty(), qPrintable(boxes.texts().join(u'\n')));
    }

private:
    std::unique_ptr<WinePrefix> m_windows;
};

ZENKARO_NET_TEST_MAIN(WinDiscoveryTest)
#include "tst_win_discovery.moc"
