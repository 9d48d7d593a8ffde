// SPDX-License-Identifier: MIT
// A Windows copy where the system has no DNS-SD functions, as Wine has none: it still joins
// and hosts, its game is joined, and its host field's list holds its recent hosts alone.

#include "Wine.h"
#include "WindowsPlayer.h"

#include "support/OwnNetwork.h"
#include "support/PlayerProcess.h"

#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

class WinDiscoveryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_windows = std::make_unique<WinePrefix>();
        QVERIFY2(m_windows->error().isEmpty(), qPrintable(m_windows->error()));
    }

    void cleanupTestCase() { m_windows.reset(); }

    void hostsWithoutDnsSd()
    {
        const BoxWatcher boxes;
        {
            // The Windows copy joins a Linux one first, and so remembers it.
            ProcessGame joined(Side::Guest);
            joined.program = windowsPlayer(*m_windows);
            QVERIFY2(joined.start(), qPrintable(joined.player->transcript()));
            joined.player->command(u"quit"_s);
            QCOMPARE(joined.player->waitForExit(), 0);
        }

        ProcessGame hosted(Side::Host);
        hosted.program = windowsPlayer(*m_windows);
        QVERIFY2(hosted.start(), qPrintable(hosted.player->transcript()));
        PlayerProcess &windows = *hosted.player;
        QVERIFY2(windows.waitFor(u"status: Połączenie Udane!"_s) >= 0, qPrintable(windows.transcript()));
        // Without multicast DNS, where to join names no computer's name.
        const QStringList where = windows.texts(u"status: Adresy tego komputera: "_s);
        QVERIFY2(!where.isEmpty() && !where.constLast().contains(u".local"_s), qPrintable(windows.transcript()));

        const qsizetype asked = windows.lines().size();
        windows.command(u"hosts"_s);
        const qsizetype answer = windows.waitFor(u"hosts: "_s, asked);
        QVERIFY2(answer >= 0, qPrintable(windows.transcript()));
        QCOMPARE(windows.lines()[answer].text, u"hosts: 127.0.0.1 -> 127.0.0.1"_s);
        QCOMPARE(windows.texts(u"box: "_s), QStringList());
        windows.command(u"quit"_s);
        QCOMPARE(windows.waitForExit(), 0);
        QCOMPARE(boxes.texts(), QStringList());
    }

private:
    std::unique_ptr<WinePrefix> m_windows;
};

ZENKARO_NET_TEST_MAIN(WinDiscoveryTest)
#include "tst_win_discovery.moc"
