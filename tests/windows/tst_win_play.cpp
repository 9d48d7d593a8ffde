// SPDX-License-Identifier: MIT
// A Windows copy of the program, run under Wine, against a Linux copy of this build, each in
// either role: a whole game with Polish chat, the exact bytes the Windows copy sends to and
// takes from a copy that knows only the game's messages, and a lid closed on the Windows
// side that both take up again.

#include "Wine.h"
#include "WindowsPlayer.h"

#include "support/OwnNetwork.h"
#include "support/PeerLink.h"
#include "support/PlayerProcess.h"
#include "support/Resumable.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kPolish = u"Zażółć gęślą jaźń"_s;
// The same text in Windows-1250, as every copy sends it.
const QByteArray kPolishBytes = "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1"_ba;
constexpr int kLongHold = 120000;
constexpr int kSilence = 1500;

QString own(Side side)
{
    return side == Side::Host ? u"Gracz1: "_s : u"Gracz2: "_s;
}

Side other(Side side)
{
    return side == Side::Host ? Side::Guest : Side::Host;
}

QString windowsSideName(Side side)
{
    return side == Side::Host ? u"Windows hosts"_s : u"Windows joins"_s;
}

// Reads from the socket until it holds as many bytes as expected, or more.
QByteArray readBytes(QTcpSocket &socket, qsizetype count)
{
    QByteArray bytes;
    waitPromptly([&] {
        bytes += socket.readAll();
        return bytes.size() >= count;
    });
    return bytes;
}

} // namespace

class WinPlayTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_windows = std::make_unique<WinePrefix>();
        QVERIFY2(m_windows->error().isEmpty(), qPrintable(m_windows->error()));
    }

    void cleanupTestCase() { m_windows.reset(); }

    void game_data()
    {
        QTest::addColumn<Side>("windowsSide");
        for (const Side side : {Side::Host, Side::Guest})
            QTest::newRow(qPrintable(windowsSideName(side))) << side;
    }

    // The host takes the top row while the guest answers in the middle one.
    void game()
    {
        QFETCH(Side, windowsSide);
        BoxWatcher watcher;
        ProcessGame game(windowsSide);
        game.program = windowsPlayer(*m_windows);
        QVERIFY2(game.start(), qPrintable(game.player->transcript()));
        TForm1 &linux = *game.window;
        PlayerProcess &windows = *game.player;

        typeText(linux.Edit1, kPolish);
        QTest::mouseClick(linux.bSendText, Qt::LeftButton);
        QVERIFY2(windows.waitFor(u"chat: "_s + own(other(windowsSide)) + kPolish) >= 0, qPrintable(windows.transcript()));
        windows.command(u"chat "_s + kPolish);
        QTRY_VERIFY_WITH_TIMEOUT(lines(linux.Memo2).contains(own(windowsSide) + kPolish), kTimeout);

        const QStringList cells {u"b1"_s, u"b4"_s, u"b2"_s, u"b5"_s};
        QString board = u"........."_s;
        for (qsizetype n = 0; n < cells.size(); ++n) {
            const bool hostMoves = n % 2 == 0;
            const int cell = cells[n].mid(1).toInt() - 1;
            board[cell] = hostMoves ? u'X' : u'O';
            if (hostMoves == (windowsSide == Side::Host)) {
                windows.command(u"click "_s + cells[n]);
                QTRY_COMPARE_WITH_TIMEOUT(captions(linux), board, kTimeout);
            } else {
                auto *button = linux.findChild<QPushButton *>(cells[n]);
                QTRY_VERIFY_WITH_TIMEOUT(button->isEnabled(), kTimeout);
                QTest::mouseClick(button, Qt::LeftButton);
                QTRY_VERIFY_WITH_TIMEOUT(windows.board().startsWith(board + u' '), kTimeout);
            }
        }
        // The host's third X.
        const qsizetype before = windows.lines().size();
        if (windowsSide == Side::Host) {
            QTRY_VERIFY_WITH_TIMEOUT(windows.board() == board + u" 001001111"_s, kTimeout);
            windows.command(u"click b3"_s);
            QVERIFY2(windows.waitFor(u"box: Wygrałes!!!"_s, before) >= 0, qPrintable(windows.transcript()));
            QTRY_VERIFY_WITH_TIMEOUT(watcher.texts().contains(u"Przegrałes!!!"_s), kTimeout);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(linux.b3->isEnabled(), kTimeout);
            QTest::mouseClick(linux.b3, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(watcher.texts().contains(u"Wygrałes!!!"_s), kTimeout);
            QVERIFY2(windows.waitFor(u"box: Przegrałes!!!"_s, before) >= 0, qPrintable(windows.transcript()));
        }
        QTRY_COMPARE_WITH_TIMEOUT(windows.board(), u"......... 000000000"_s, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(captions(linux), u"........."_s, kTimeout);
    }

    void wire_data()
    {
        QTest::addColumn<Side>("windowsSide");
        for (const Side side : {Side::Host, Side::Guest})
            QTest::newRow(qPrintable(windowsSideName(side))) << side;
    }

    // The other end is a plain socket that speaks only the game's messages, as an earlier
    // copy does: it gets exactly those, and what it sends is taken as a copy would.
    void wire()
    {
        QFETCH(Side, windowsSide);
        const quint16 gamePort = freePort();
        const quint16 pagePort = freePort();
        QTcpServer server;
        std::unique_ptr<PlayerProcess> windows;
        std::unique_ptr<QTcpSocket> peer;
        if (windowsSide == Side::Host) {
            windows = PlayerProcess::host(gamePort, pagePort, kLongHold, kSilence, false, windowsPlayer(*m_windows));
            // The page's line comes once the game's port listens: the lines before it are
            // written as the host begins to listen.
            QVERIFY2(windows->waitFor(u"status: W przeglądarce: "_s) >= 0, qPrintable(windows->transcript()));
            peer = std::make_unique<QTcpSocket>();
            peer->connectToHost(QHostAddress::LocalHost, gamePort);
            QVERIFY2(peer->waitForConnected(kTimeout), qPrintable(peer->errorString() + u'\n' + windows->transcript()));
        } else {
            QVERIFY(server.listen(QHostAddress::LocalHost, gamePort));
            windows = PlayerProcess::join(u"127.0.0.1"_s, gamePort, pagePort, kLongHold, kSilence, windowsPlayer(*m_windows));
            QVERIFY2(waitPromptly([&] { return server.hasPendingConnections(); }), qPrintable(windows->transcript()));
            peer.reset(server.nextPendingConnection());
            peer->setParent(nullptr);
        }
        const QString peerName = own(other(windowsSide));

        peer->write("2$"_ba + kPolishBytes);
        QVERIFY2(windows->waitFor(u"chat: "_s + peerName + kPolish) >= 0, qPrintable(windows->transcript()));
        windows->command(u"chat "_s + kPolish);
        QCOMPARE(readBytes(*peer, 2 + kPolishBytes.size()), "2$"_ba + kPolishBytes);

        if (windowsSide == Side::Host) {
            windows->command(u"click b5"_s);
            QCOMPARE(readBytes(*peer, 11), "1$000010000"_ba);
            peer->write("1$200010000"_ba);
            QTRY_COMPARE_WITH_TIMEOUT(windows->board(), u"O...X.... 011101111"_s, kTimeout);
        } else {
            peer->write("1$000010000"_ba);
            QTRY_COMPARE_WITH_TIMEOUT(windows->board(), u"....X.... 111101111"_s, kTimeout);
            windows->command(u"click b1"_s);
            QCOMPARE(readBytes(*peer, 11), "1$200010000"_ba);
        }
        // And nothing else: no message that such a copy would not know.
        QTest::qWait(kQuiet);
        QCOMPARE(peer->readAll(), QByteArray());
    }

    void lid_data()
    {
        QTest::addColumn<Side>("windowsSide");
        for (const Side side : {Side::Host, Side::Guest})
            QTest::newRow(qPrintable(windowsSideName(side))) << side;
    }

    // The Windows computer sleeps while the Linux one moves and writes, and wakes within the
    // hold: the game goes on where it was, the move and the line arriving once.
    void lid()
    {
        QFETCH(Side, windowsSide);
        const bool windowsHosts = windowsSide == Side::Host;
        BoxWatcher watcher;
        ProcessGame game(windowsSide, kLongHold, kSilence);
        game.program = windowsPlayer(*m_windows);
        QVERIFY2(game.start(), qPrintable(game.player->transcript()));
        TForm1 &linux = *game.window;
        PlayerProcess &windows = *game.player;
        if (windowsHosts) {
            windows.command(u"click b5"_s);
            QTRY_COMPARE_WITH_TIMEOUT(enabledCells(linux), u"111101111"_s, kTimeout);
        }
        QPushButton *linuxMove = windowsHosts ? linux.b1 : linux.b5;
        const QString board = windowsHosts ? u"O...X...."_s : u"....X...."_s;
        const QString line = own(other(windowsSide)) + kPolish;

        const qsizetype closed = windows.lines().size();
        windows.stop();
        QTest::mouseClick(linuxMove, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lines(linux.Memo1).contains(windowsHosts ? kGuestWaits : kHostWaits), kTimeout);
        sendChat(linux, kPolish);
        windows.resume();

        QVERIFY2(windows.waitFor(u"status: "_s + kResumed, closed) >= 0, qPrintable(windows.transcript()));
        QTRY_VERIFY_WITH_TIMEOUT(lines(linux.Memo1).contains(kResumed), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(windows.board(), board + (windowsHosts ? u" 011101111"_s : u" 111101111"_s), kTimeout);
        QVERIFY2(windows.waitFor(u"chat: "_s + line, closed) >= 0, qPrintable(windows.transcript()));
        QTest::qWait(kQuiet);
        QCOMPARE(windows.texts(u"chat: "_s, closed), QStringList {line});
        windows.command(windowsHosts ? u"click b9"_s : u"click b1"_s);
        QTRY_COMPARE_WITH_TIMEOUT(captions(linux), windowsHosts ? u"O...X...X"_s : u"O...X...."_s, kTimeout);
        QVERIFY2(watcher.boxes().isEmpty(), qPrintable(watcher.texts().join(u'\n')));
    }

private:
    std::unique_ptr<WinePrefix> m_windows;
};

ZENKARO_NET_TEST_MAIN(WinPlayTest)
#include "tst_win_play.moc"
