// SPDX-License-Identifier: MIT
#include "support/PeerLink.h"
#include "support/Relay.h"
#include "support/Resumable.h"

#include "messages/Wire.h"
#include "network/page/WebGuest.h"
#include "network/resume/GuestResume.h"
#include "network/resume/HostResume.h"
#include "network/resume/ResumeChannel.h"
#include "platform/Codepage.h"

#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

// A host and a guest of this version, the guest reaching the host's game port and page
// port through relays that the test breaks as a network would.
struct Game {
    explicit Game(int holdMilliseconds = 120000, int silenceMilliseconds = 9000)
        : host(makeResumableHost(holdMilliseconds, silenceMilliseconds))
        , pagePort(host->WebGuest1->Port)
        , gameRelay(host->ServerSocket1->Port)
        , pageRelay(pagePort)
        , guest(makeResumableGuest(gameRelay.port(), pageRelay.port(), holdMilliseconds, silenceMilliseconds))
    {
        // The relay leads to the game port as a router's forwarded port does.
        host->ServerSocket1->ForwardedPorts.append(gameRelay.port());
    }

    // Both in a game that both can take up again after a drop.
    bool start() { return joinResumable(*host, *guest, u"127.0.0.1"_s); }

    bool bothSaid(const QString &line) const { return ::bothSaid(*host, *guest, line); }

    BoxWatcher watcher;
    std::unique_ptr<TForm1> host;
    quint16 pagePort;
    Relay gameRelay;
    Relay pageRelay;
    std::unique_ptr<TForm1> guest;
};

struct Frame {
    int opcode = 0;
    QByteArray payload;
};

// The frames a host sent on the first connection of what a relay saw: they are not
// masked, their payloads short.
QList<Frame> framesFromTheHost(const QByteArray &seen)
{
    qsizetype at = seen.indexOf("\r\n\r\n");
    if (at < 0)
        return {};
    at += 4;
    QList<Frame> frames;
    while (at + 2 <= seen.size()) {
        const int opcode = seen[at] & 0x0f;
        qsizetype length = seen[at + 1] & 0x7f;
        qsizetype header = 2;
        if (length == 126) {
            if (at + 4 > seen.size())
                break;
            length = (qsizetype(uchar(seen[at + 2])) << 8) | uchar(seen[at + 3]);
            header = 4;
        }
        frames.append({opcode, seen.mid(at + header, length)});
        at += header + length;
    }
    return frames;
}

int pingsFromTheHost(const QByteArray &seen)
{
    const QList<Frame> frames = framesFromTheHost(seen);
    return int(std::count_if(frames.cbegin(), frames.cend(), [](const Frame &frame) { return frame.opcode == 0x9; }));
}

int acksFromTheHost(const QByteArray &seen)
{
    const QList<Frame> frames = framesFromTheHost(seen);
    return int(std::count_if(frames.cbegin(), frames.cend(), [](const Frame &frame) {
        return frame.opcode == 0x1 && ParseChannelLine(frame.payload).kind == ChannelLineKind::Ack;
    }));
}

} // namespace

class ResumeTest : public QObject {
    Q_OBJECT

private slots:
    void resumesAfterADrop_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("hostMovesFirst");
        QTest::addColumn<bool>("moveInFlight");
        QTest::newRow("reset, host to move") << false << false << false;
        QTest::newRow("reset, guest to move") << false << true << false;
        QTest::newRow("silence, guest to move") << true << true << false;
        QTest::newRow("reset, host's move lost on the way") << false << false << true;
    }

    // A connection reset or gone silent is taken up again by itself: the same board and
    // turn on both sides, a move lost on the way delivered once, and chat lines typed in
    // the gap on either side delivered once, in order.
    void resumesAfterADrop()
    {
        QFETCH(bool, silent);
        QFETCH(bool, hostMovesFirst);
        QFETCH(bool, moveInFlight);
        Game game(120000, silent ? 1000 : 9000);
        QVERIFY(game.start());
        if (hostMovesFirst) {
            QTest::mouseClick(game.host->b5, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(captions(*game.guest), u"....X...."_s, kTimeout);
        }
        const QString openOnHost = enabledCells(*game.host);
        if (silent || moveInFlight) {
            game.gameRelay.setSilent(true);
            game.pageRelay.setSilent(true);
        }
        if (moveInFlight)
            QTest::mouseClick(game.host->b1, Qt::LeftButton);
        if (!silent)
            game.gameRelay.reset();
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.host->Memo1).contains(kHostWaits), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.guest->Memo1).contains(kGuestWaits), kTimeout);
        QCOMPARE(enabledCells(*game.host), u"000000000"_s);
        QCOMPARE(enabledCells(*game.guest), u"000000000"_s);
        sendChat(*game.host, u"Gdzie jesteś?"_s);
        sendChat(*game.guest, u"Wracam"_s);
        sendChat(*game.guest, u"Już"_s);
        if (silent || moveInFlight) {
            game.gameRelay.reset();
            game.pageRelay.reset();
            game.gameRelay.setSilent(false);
            game.pageRelay.setSilent(false);
        }

        QVERIFY(game.bothSaid(kResumed));
        const QString board = moveInFlight ? u"X........"_s : hostMovesFirst ? u"....X...."_s : u"........."_s;
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.guest), board, kTimeout);
        QCOMPARE(captions(*game.host), board);
        QTRY_COMPARE_WITH_TIMEOUT(lines(game.host->Memo2).filter(u"Gracz2:"_s), QStringList({u"Gracz2: Wracam"_s, u"Gracz2: Już"_s}), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(lines(game.guest->Memo2).filter(u"Gracz1:"_s), QStringList {u"Gracz1: Gdzie jesteś?"_s}, kTimeout);
        QCOMPARE(enabledCells(*game.host), moveInFlight ? u"000000000"_s : openOnHost);
        const QString openOnGuest = moveInFlight ? u"011111111"_s : hostMovesFirst ? u"111101111"_s : u"000000000"_s;
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*game.guest), openOnGuest, kTimeout);
        // And the game goes on over the new connection.
        if (moveInFlight) {
            QTest::mouseClick(game.guest->b9, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(captions(*game.host), u"X.......O"_s, kTimeout);
        } else if (!hostMovesFirst) {
            QTest::mouseClick(game.host->b9, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(captions(*game.guest), u"........X"_s, kTimeout);
        }
        QVERIFY(game.watcher.boxes().isEmpty());
    }

    // Lines typed on either side while the two take the game up again, once each has handed
    // over what the other lacked and before the new connection is in, arrive once, in order.
    void typedWhileResuming()
    {
        Game game;
        QVERIFY(game.start());
        QTest::mouseClick(game.host->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.guest), u"....X...."_s, kTimeout);
        sendChat(*game.host, u"Przed"_s);
        game.gameRelay.setHolding(true);
        const int taken = game.gameRelay.taken();
        game.gameRelay.reset();
        // The guest makes its new connection only after the two have handed over.
        QTRY_VERIFY_WITH_TIMEOUT(game.gameRelay.taken() > taken, kTimeout);
        sendChat(*game.host, u"Gdzie jesteś?"_s);
        sendChat(*game.guest, u"Wracam"_s);
        sendChat(*game.guest, u"Już"_s);
        game.gameRelay.setHolding(false);

        QVERIFY(game.bothSaid(kResumed));
        QTRY_COMPARE_WITH_TIMEOUT(lines(game.host->Memo2).filter(u"Gracz2:"_s), QStringList({u"Gracz2: Wracam"_s, u"Gracz2: Już"_s}), kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(lines(game.guest->Memo2).filter(u"Gracz1:"_s),
                                  QStringList({u"Gracz1: Przed"_s, u"Gracz1: Gdzie jesteś?"_s}), kTimeout);
        QTest::mouseClick(game.guest->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.host), u"O...X...."_s, kTimeout);
        QCOMPARE(lines(game.host->Memo2).filter(u"Gracz2:"_s).size(), 2);
        QCOMPARE(lines(game.guest->Memo2).filter(u"Gracz1:"_s).size(), 2);
        QVERIFY(game.watcher.boxes().isEmpty());
    }

    // Through a link that joins writes, each chat line and the move sent right behind them
    // arrive apart, either way: a copy of this version sends the next message only once
    // the one before is taken.
    void pacedThroughAJoiningLink_data()
    {
        addSides();
    }

    void pacedThroughAJoiningLink()
    {
        QFETCH(Side, side);
        Game game;
        QVERIFY(game.start());
        game.gameRelay.setJoining(100);
        TForm1 &sender = side == Side::Host ? *game.host : *game.guest;
        TForm1 &receiver = side == Side::Host ? *game.guest : *game.host;
        if (side == Side::Guest) {
            QTest::mouseClick(game.host->b5, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(game.guest->b1->isEnabled(), kTimeout);
        }
        const QStringList sent {u"raz"_s, u"dwa"_s, u"trzy"_s};
        for (const QString &text : sent)
            sendChat(sender, text);
        QTest::mouseClick(sender.b9, Qt::LeftButton);
        const QString name = side == Side::Host ? u"Gracz1: "_s : u"Gracz2: "_s;
        QStringList expected;
        for (const QString &text : sent)
            expected.append(name + text);
        QTRY_COMPARE_WITH_TIMEOUT(lines(receiver.Memo2), expected, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(captions(receiver), captions(sender), kTimeout);
        QVERIFY(receiver.b1->isEnabled());
    }

    void firstPacedSend_data()
    {
        addSides();
    }

    // The first message of either side once the game can be taken up after a drop goes out
    // as soon as nothing sent before is on its way, though a chat line went before the two
    // bound the connection: the guest's at once, as the host took all it sent up to its
    // binding; the host's once the guest said what it has taken, which it says at once.
    // Neither waits for the other's pings, kept here too rare to come within the test.
    void firstPacedSend()
    {
        QFETCH(Side, side);
        Game game;
        TForm1 &sender = side == Side::Host ? *game.host : *game.guest;
        TForm1 &receiver = side == Side::Host ? *game.guest : *game.host;
        receiver.Timings.silenceMilliseconds = 100 * kTimeout;
        game.pageRelay.setHolding(true);
        joinAt(*game.host, *game.guest, u"127.0.0.1"_s);
        QTRY_VERIFY_WITH_TIMEOUT(sender.bSendText->isEnabled(), kTimeout);
        sendChat(sender, u"Cześć"_s);
        QTRY_COMPARE_WITH_TIMEOUT(lines(receiver.Memo2).size(), 1, kTimeout);
        game.pageRelay.setHolding(false);
        QVERIFY(QTest::qWaitFor([&] { return resumableOnBoth(*game.host, *game.guest); }, kTimeout));

        TCustomWinSocket *seat = hostSeat(*game.host);
        TCustomWinSocket *connection = side == Side::Host ? seat : game.guest->ClientSocket1->Socket();
        if (side == Side::Guest) {
            QTest::mouseClick(game.host->b5, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(game.guest->b1->isEnabled(), kTimeout);
        } else {
            // The chat line is acknowledged, and so no longer kept.
            QTRY_VERIFY_WITH_TIMEOUT(!seat->KeptSince(0), kTimeout);
        }
        int acksBeforeTheMove = -1;
        connect(seat, &TCustomWinSocket::taken, this, [&] {
            if (acksBeforeTheMove < 0)
                acksBeforeTheMove = acksFromTheHost(game.pageRelay.seen());
        });
        const quint64 sentBefore = connection->SentTotal();
        QTest::mouseClick(sender.b1, Qt::LeftButton);
        // Written within the click: no acknowledgement can have come meanwhile.
        QVERIFY(connection->SentTotal() > sentBefore);
        QTRY_COMPARE_WITH_TIMEOUT(captions(receiver), captions(sender), kTimeout);
        if (side == Side::Guest)
            QCOMPARE(acksBeforeTheMove, 0);
    }

    void aroundAGamesEnd_data()
    {
        QTest::addColumn<bool>("whileBoxIsOpen");
        QTest::newRow("the winner's box open") << true;
        QTest::newRow("between two games") << false;
    }

    // A drop while the winner's box is open, or between two games, loses neither the result
    // nor the next game.
    void aroundAGamesEnd()
    {
        QFETCH(bool, whileBoxIsOpen);
        Game game;
        QVERIFY(game.start());
        TForm1 &host = *game.host;
        TForm1 &guest = *game.guest;
        const QList<std::tuple<TForm1 *, QPushButton *, TForm1 *, QString>> moves {
            {&host, host.b1, &guest, u"X........"_s},
            {&guest, guest.b4, &host, u"X..O....."_s},
            {&host, host.b2, &guest, u"XX.O....."_s},
            {&guest, guest.b5, &host, u"XX.OO...."_s},
        };
        for (const auto &[mover, cell, other, board] : moves) {
            QTRY_VERIFY_WITH_TIMEOUT(cell->isEnabled(), kTimeout);
            QTest::mouseClick(cell, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(captions(*other), board, kTimeout);
        }
        const auto drop = [&game] {
            game.gameRelay.reset();
            return game.bothSaid(kResumed);
        };
        bool resumedInBox = false;
        if (whileBoxIsOpen)
            game.watcher.whenBoxOpens([&] { resumedInBox = drop(); });
        QTest::mouseClick(host.b3, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(game.watcher.texts(), (QStringList {u"Wygrałes!!!"_s, u"Przegrałes!!!"_s}), kTimeout);
        QVERIFY(whileBoxIsOpen ? resumedInBox : drop());

        // The guest, who received the result, starts the next game with its first move.
        QTRY_VERIFY_WITH_TIMEOUT(guest.Button1->isEnabled(), kTimeout);
        QTest::mouseClick(guest.Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(guest.b5->isEnabled(), kTimeout);
        QTest::mouseClick(guest.b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(host), u"....O...."_s, kTimeout);
        QVERIFY(lines(host.Memo1).contains(u"Nowa gra! Wynik: wygrane 1, przegrane 0, remisy 0"_s));
        QVERIFY(lines(guest.Memo1).contains(u"Nowa gra! Wynik: wygrane 0, przegrane 1, remisy 0"_s));
        QCOMPARE(game.watcher.texts().size(), 2);
    }

    // Between games the side channel is pinged rarely from either end, and it is still
    // watched: the next game finds a dead channel at once.
    void lightBetweenGames()
    {
        Game game(120000, 2000);
        for (TForm1 *form : {game.host.get(), game.guest.get()})
            form->Timings.idlePingMilliseconds = 60000;
        QVERIFY(game.start());
        // The host's pings through the path, once a game of its own has begun.
        const auto pings = [&game] { return pingsFromTheHost(game.pageRelay.seen()); };
        const int atStart = pings();
        QTRY_VERIFY_WITH_TIMEOUT(pings() >= atStart + 2, kTimeout);

        TForm1 &host = *game.host;
        TForm1 &guest = *game.guest;
        for (QPushButton *cell : {host.b1, guest.b4, host.b2, guest.b5}) {
            QTRY_VERIFY_WITH_TIMEOUT(cell->isEnabled(), kTimeout);
            QTest::mouseClick(cell, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(host.b3->isEnabled(), kTimeout);
        QTest::mouseClick(host.b3, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(game.watcher.texts(), (QStringList {u"Wygrałes!!!"_s, u"Przegrałes!!!"_s}), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!hostSeat(host)->GameInProgress() && !guest.ClientSocket1->Socket()->GameInProgress(), kTimeout);
        const int between = pings();
        // Longer than a game's silence: pinged as during a game, there would be several.
        QTest::qWait(3000);
        QVERIFY2(pings() <= between + 1, qPrintable(u"%1 pings"_s.arg(pings() - between)));
        QVERIFY(!lines(host.Memo1).contains(kHostWaits));
        QVERIFY(!lines(guest.Memo1).contains(kGuestWaits));

        // The next game: a path gone silent meanwhile is found within the game's silence.
        game.pageRelay.setSilent(true);
        game.gameRelay.setSilent(true);
        QTRY_VERIFY_WITH_TIMEOUT(guest.Button1->isEnabled(), kTimeout);
        QTest::mouseClick(guest.Button1, Qt::LeftButton);
        QTest::mouseClick(guest.b5, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lines(guest.Memo1).contains(kGuestWaits), kTimeout);
        game.pageRelay.setSilent(false);
        game.gameRelay.setSilent(false);
        game.gameRelay.reset();
        game.pageRelay.reset();
        QVERIFY(game.bothSaid(kResumed));
        QTRY_COMPARE_WITH_TIMEOUT(captions(host), u"....O...."_s, kTimeout);
    }

    // When the seat is not taken up within its hold, both sides end the game at once with
    // the lines of a lost opponent and no box of their own; the chat lines typed in the gap
    // are marked as never delivered, and the host hosts on, its seat free for a new guest.
    void holdRunsOut()
    {
        // The hold counts from the last word heard: longer than the channel's pings.
        Game game(4000, 1000);
        QVERIFY(game.start());
        game.pageRelay.setSilent(true);
        game.gameRelay.setSilent(true);
        QElapsedTimer dropped;
        dropped.start();
        game.gameRelay.reset();
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.host->Memo1).contains(kHostWaits), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.guest->Memo1).contains(kGuestWaits), kTimeout);
        sendChat(*game.host, u"Jesteś?"_s);
        sendChat(*game.guest, u"Wracam"_s);

        QTRY_VERIFY_WITH_TIMEOUT(lines(game.host->Memo1).contains(u"Gracz się rozłączył! Gra przerwana!"_s), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.guest->Memo1).contains(u"Rozłączyłes się! Gra przerwana!"_s), kTimeout);
        // Not before the hold, counted from the last word heard: at most a ping before the drop.
        QVERIFY2(dropped.elapsed() >= 4000 - 250, qPrintable(QString::number(dropped.elapsed())));
        QCOMPARE(lines(game.host->Memo2).last(), u"Nie dotarło do przeciwnika: Gracz1: Jesteś?"_s);
        QCOMPARE(lines(game.guest->Memo2).last(), u"Nie dotarło do przeciwnika: Gracz2: Wracam"_s);
        QVERIFY(lines(game.host->Memo1).last().startsWith(u"W przeglądarce: "_s));
        QVERIFY(!game.guest->Edit1->isEnabled());
        QCOMPARE(game.guest->bConnect->text(), u"Podłącz się do gry"_s);

        QVERIFY(game.host->ServerSocket1->Active());
        QCOMPARE(game.host->ServerSocket1->ActiveConnections(), 0);
        QCOMPARE(game.host->Button1->text(), u"Przerwij"_s);
        auto next = makeForm(game.host->ServerSocket1->Port);
        const qsizetype before = lines(game.host->Memo1).size();
        next->eSerwerHost->setText(u"127.0.0.1"_s);
        QTest::mouseClick(next->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.host->Memo1).mid(before).contains(u"Połączenie Udane!"_s), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(next->Edit1->isEnabled(), kTimeout);
        QVERIFY(game.host->b5->isEnabled());
        QVERIFY(game.watcher.boxes().isEmpty());
    }

    // The tests hold a game for seconds and notice a drop sooner; players get two minutes, as
    // the gap's line says, a drop noticed within 9 s of silence, and a way back tried at least
    // every 2 s, from a copy and from the page alike.
    void realHold()
    {
        QCOMPARE(kHoldMilliseconds, 120000);
        QVERIFY(kHostWaits.contains(u"(do 2 min)"_s));
        const auto form = makeForm(freePort());
        QCOMPARE(form->Timings.holdMilliseconds, kHoldMilliseconds);
        QCOMPARE(form->Timings.silenceMilliseconds, 9000);
        QCOMPARE(GuestResume::kMaxBackoffMilliseconds, 2000);
        QFile page(u":/web/index.html"_s);
        QVERIFY(page.open(QIODevice::ReadOnly));
        const QByteArray script = page.readAll();
        QVERIFY(script.contains("const kHoldMilliseconds = " + QByteArray::number(kHoldMilliseconds) + ';'));
        QVERIFY(script.contains("const kMostBackoff = " + QByteArray::number(GuestResume::kMaxBackoffMilliseconds) + ';'));
    }

    // The secret, as anyone on the path saw it go by, takes no seat whose player is still
    // heard from, nor one that waits for its player, who proves it knows the secret without
    // sending it: it comes back after a drop, and after another, with the secret both ends
    // went on with.
    void seenSecretTakesNoSeat()
    {
        Game game;
        QVERIFY(game.start());
        const QRegularExpressionMatch secret = QRegularExpression(u"secret ([0-9a-f]{32})"_s).match(QString::fromLatin1(game.pageRelay.seen()));
        QVERIFY(secret.hasMatch());
        QWebSocket thief;
        QSignalSpy closed(&thief, &QWebSocket::disconnected);
        thief.open(QUrl(u"ws://127.0.0.1:%1/resume?secret=%2&received=0"_s.arg(game.pagePort).arg(secret.captured(1))));
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kTimeout);
        QCOMPARE(int(thief.closeCode()), ResumeChannel::kBusyCloseCode);
        QTest::mouseClick(game.host->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.guest), u"....X...."_s, kTimeout);
        QVERIFY(!lines(game.host->Memo1).contains(kHostWaits));

        game.pageRelay.setSilent(true);
        game.gameRelay.reset();
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.host->Memo1).contains(kHostWaits), kTimeout);
        QWebSocket waiting;
        QSignalSpy refused(&waiting, &QWebSocket::disconnected);
        waiting.open(QUrl(u"ws://127.0.0.1:%1/resume?secret=%2&received=0"_s.arg(game.pagePort).arg(secret.captured(1))));
        QTRY_COMPARE_WITH_TIMEOUT(refused.size(), 1, kTimeout);
        QCOMPARE(int(waiting.closeCode()), ResumeChannel::kRefusedCloseCode);
        game.pageRelay.setSilent(false);
        game.pageRelay.reset();
        QVERIFY(game.bothSaid(kResumed));
        QTest::mouseClick(game.guest->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.host), u"O...X...."_s, kTimeout);

        const qsizetype before = lines(game.host->Memo1).size();
        game.gameRelay.reset();
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.host->Memo1).mid(before).contains(kResumed), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.guest->Memo1).count(kResumed) == 2, kTimeout);
        QTest::mouseClick(game.host->b9, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.guest), u"O...X...X"_s, kTimeout);
        // The secret went by once, when it was handed out.
        QCOMPARE(QString::fromLatin1(game.pageRelay.seen()).count(u"secret "_s), 1);
        QVERIFY(game.watcher.boxes().isEmpty());
    }

    // While a guest has joined and not asked yet, whoever asks the page's port from another
    // address is refused the offer the guest is to get: asking in a loop blocks nobody.
    void offersOnlyToTheGuestsAddress()
    {
        auto host = makeResumableHost();
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTcpSocket guest;
        guest.connectToHost(QHostAddress::LocalHost, host->ServerSocket1->Port);
        QTRY_COMPARE_WITH_TIMEOUT(host->ServerSocket1->ActiveConnections(), 1, kTimeout);
        const QString ask = u"/resume?game=%1"_s.arg(host->ServerSocket1->Port);

        QList<std::shared_ptr<QTcpSocket>> strangers;
        // As many as there are offers, and as the page's port takes from one address.
        for (int n = 0; n < HostResume::kMaxPending; ++n) {
            auto stranger = std::make_shared<QTcpSocket>();
            QVERIFY(stranger->bind(QHostAddress(u"127.0.0.2"_s)));
            stranger->connectToHost(QHostAddress::LocalHost, host->WebGuest1->Port);
            QVERIFY(stranger->waitForConnected(kTimeout));
            stranger->write("GET " + ask.toLatin1() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                            "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
            strangers.append(stranger);
        }
        // Each is closed with the refusal, 4001, and hears of no token.
        const QByteArray refusal("\x88\x02\x0f\xa1", 4);
        for (const auto &stranger : strangers) {
            QByteArray heard;
            QTRY_VERIFY2_WITH_TIMEOUT((heard += stranger->readAll()).contains(refusal), heard.toHex().constData(), kTimeout);
            QVERIFY(!heard.contains("token"));
        }

        // Others behind the guest's own address get offers, and take none of the guest's room:
        // the oldest makes way for the newest.
        std::vector<std::unique_ptr<QWebSocket>> neighbours;
        int offered = 0;
        for (int n = 0; n < HostResume::kMaxPending; ++n) {
            neighbours.push_back(std::make_unique<QWebSocket>());
            connect(neighbours.back().get(), &QWebSocket::textMessageReceived, this, [&offered](const QString &line) {
                offered += line.startsWith(u"token "_s) ? 1 : 0;
            });
            neighbours.back()->open(QUrl(u"ws://127.0.0.1:%1%2"_s.arg(host->WebGuest1->Port).arg(ask)));
        }
        QTRY_COMPARE_WITH_TIMEOUT(offered, HostResume::kMaxPending, kTimeout);

        QWebSocket own;
        QStringList heard;
        connect(&own, &QWebSocket::textMessageReceived, this, [&heard](const QString &line) { heard.append(line); });
        own.open(QUrl(u"ws://127.0.0.1:%1%2"_s.arg(host->WebGuest1->Port).arg(ask)));
        QTRY_COMPARE_WITH_TIMEOUT(heard.size(), 2, kTimeout);
        QCOMPARE(heard.first(), u"game %1"_s.arg(host->ServerSocket1->Port));
        QVERIFY(heard.last().startsWith(u"token "_s));
        QTRY_COMPARE_WITH_TIMEOUT(neighbours.front()->state(), QAbstractSocket::UnconnectedState, kTimeout);
    }

    // While the seat waits, another address connecting to the game port in a loop, sending
    // nothing, keeps the returning guest out no more than one connection would.
    void floodKeepsNoGuestOut()
    {
        Game game;
        QVERIFY(game.start());
        game.pageRelay.setSilent(true);
        game.gameRelay.reset();
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.host->Memo1).contains(kHostWaits), kTimeout);
        QList<std::shared_ptr<QTcpSocket>> flood;
        const auto connectAgain = [&game](QTcpSocket *socket) {
            socket->abort();
            socket->bind(QHostAddress(u"127.0.0.2"_s));
            socket->connectToHost(QHostAddress::LocalHost, game.host->ServerSocket1->Port);
        };
        int made = 0;
        for (int n = 0; n < 4 * TServerSocket::kMaxHeldPerAddress; ++n) {
            auto socket = std::make_shared<QTcpSocket>();
            connect(socket.get(), &QTcpSocket::disconnected, this, [&, socket = socket.get()] {
                ++made;
                QMetaObject::invokeMethod(socket, [&, socket] { connectAgain(socket); }, Qt::QueuedConnection);
            });
            connectAgain(socket.get());
            flood.append(socket);
        }
        QTRY_VERIFY_WITH_TIMEOUT(made > 2 * TServerSocket::kMaxHeldPerAddress, kTimeout);

        game.pageRelay.setSilent(false);
        game.pageRelay.reset();
        QVERIFY(game.bothSaid(kResumed));
        QTest::mouseClick(game.host->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.guest), u"X........"_s, kTimeout);
        for (const auto &socket : flood)
            socket->disconnect(this);
    }

    // A connection held while the seat waits, taken up by a handler that keeps it, may
    // outlive the server: the server's limit on how long it may stay silent ends with the
    // server, and leaves the kept connection alone.
    void keptPastTheServersEnd()
    {
        auto server = std::make_unique<TServerSocket>();
        server->Port = freePort();
        server->SetActive(true);
        QVERIFY(server->Active());
        QTcpSocket first;
        first.connectToHost(QHostAddress::LocalHost, server->Port);
        QTRY_COMPARE_WITH_TIMEOUT(server->ActiveConnections(), 1, kTimeout);
        TCustomWinSocket *listed = server->Connections(0);
        listed->SetResumable(60000);
        listed->Interrupt();
        QVERIFY(listed->Interrupted());
        server->ClaimPending = true;
        server->ReclaimBytes = 4;
        QObject keeper;
        QPointer<QTcpSocket> kept;
        connect(server.get(), &TServerSocket::reclaimOffered, this, [&](QTcpSocket *tcp, const QByteArray &bytes) {
            QCOMPARE(bytes, "back"_ba);
            tcp->setParent(&keeper);
            kept = tcp;
        });

        QTcpSocket returning;
        returning.connectToHost(QHostAddress::LocalHost, server->Port);
        QVERIFY(returning.waitForConnected(kTimeout));
        returning.write("back");
        QTRY_VERIFY_WITH_TIMEOUT(kept, kTimeout);
        // Started after the server's own, with the same length: it runs out after it.
        bool limitPassed = false;
        QTimer::singleShot(TServerSocket::kReclaimMilliseconds, Qt::PreciseTimer, this, [&] { limitPassed = true; });
        server.reset();
        QTRY_VERIFY_WITH_TIMEOUT(limitPassed, kTimeout);
        QVERIFY(kept);
        QCOMPARE(kept->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(returning.state(), QAbstractSocket::ConnectedState);
    }

    // While the seat waits, a wrong secret, an offer asked for by another and another guest
    // on the game port are all turned away, and the guest still comes back.
    void othersTurnedAway()
    {
        Game game;
        QVERIFY(game.start());
        game.pageRelay.setSilent(true);
        game.gameRelay.reset();
        QTRY_VERIFY_WITH_TIMEOUT(hostSeat(*game.host)->Interrupted(), kTimeout);

        for (const QString &query : {u"?secret=00112233445566778899aabbccddeeff&received=0"_s, QString()}) {
            QWebSocket stranger;
            QSignalSpy closed(&stranger, &QWebSocket::disconnected);
            QStringList heard;
            connect(&stranger, &QWebSocket::textMessageReceived, this, [&heard](const QString &line) { heard.append(line); });
            stranger.open(QUrl(u"ws://127.0.0.1:%1/resume%2"_s.arg(game.pagePort).arg(query)));
            QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, kTimeout);
            QCOMPARE(int(stranger.closeCode()), ResumeChannel::kRefusedCloseCode);
            QVERIFY2(heard.isEmpty(), qPrintable(heard.join(u'\n')));
        }
        QTcpSocket another;
        another.connectToHost(QHostAddress::LocalHost, game.host->ServerSocket1->Port);
        QTRY_COMPARE_WITH_TIMEOUT(another.state(), QAbstractSocket::UnconnectedState, kTimeout);
        QCOMPARE(another.readAll(), QByteArray());

        game.pageRelay.setSilent(false);
        game.pageRelay.reset();
        QVERIFY(game.bothSaid(kResumed));
        QTest::mouseClick(game.host->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.guest), u"X........"_s, kTimeout);
        QVERIFY(game.watcher.boxes().isEmpty());
    }

    // A guest that joined an earlier copy on one address, where a copy of this version
    // hosts another game and serves the page's port the guest asks, binds nothing: the
    // earlier copy is sent only today's messages. The other game's guest, an earlier copy
    // too, never binds its seat, which stays offered.
    void otherGameOnTheAddress()
    {
        auto other = makeResumableHost();
        QTest::mouseClick(other->Button1, Qt::LeftButton);
        QTcpSocket otherGuest;
        otherGuest.connectToHost(QHostAddress::LocalHost, other->ServerSocket1->Port);
        QTRY_COMPARE_WITH_TIMEOUT(other->ServerSocket1->ActiveConnections(), 1, kTimeout);
        QTcpServer earlier;
        QVERIFY(earlier.listen(QHostAddress::LocalHost));
        auto guest = makeResumableGuest(earlier.serverPort(), other->WebGuest1->Port);
        QByteArray received;
        QTcpSocket *peer = nullptr;
        connect(&earlier, &QTcpServer::newConnection, this, [&] {
            peer = earlier.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [&] { received += peer->readAll(); });
            peer->write(ToWire(MoveMessage(u"100000000"_s)));
        });
        guest->eSerwerHost->setText(u"127.0.0.1"_s);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(guest->b5->isEnabled(), kTimeout);
        QTest::mouseClick(guest->b5, Qt::LeftButton);
        const QByteArray today = ToWire(MoveMessage(u"100020000"_s));
        QTRY_COMPARE_WITH_TIMEOUT(received, today, kTimeout);
        QTest::qWait(kQuiet);
        QCOMPARE(received, today);
        QVERIFY(!guest->ClientSocket1->Socket()->Resumable());
        QVERIFY(!hostSeat(*other)->Resumable());
    }

    // An old copy in the other role is sent only today's messages, and a drop ends the game
    // as it always did. The new guest asks a host's page port that is closed, or that
    // answers as an old copy's page does.
    void oldCopy_data()
    {
        addSides();
    }

    void oldCopy()
    {
        QFETCH(Side, side);
        PeerLink link(side);
        QTcpServer oldPage;
        QVERIFY(oldPage.listen(QHostAddress::LocalHost));
        int asked = 0;
        connect(&oldPage, &QTcpServer::newConnection, this, [&oldPage, &asked] {
            QTcpSocket *request = oldPage.nextPendingConnection();
            connect(request, &QTcpSocket::readyRead, request, [request, &asked] {
                if (!request->readAll().contains("\r\n\r\n"))
                    return;
                ++asked;
                request->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            });
        });
        link.form->WebGuest1->Port = side == Side::Host ? freePort() : oldPage.serverPort();
        QVERIFY(link.join());
        if (side == Side::Guest) {
            QTRY_COMPARE_WITH_TIMEOUT(asked, 1, kTimeout);
            link.send({ToWire(MoveMessage(u"100000000"_s))});
        }
        TForm1 &form = *link.form;
        QTRY_VERIFY_WITH_TIMEOUT(form.b5->isEnabled(), kTimeout);
        QTest::mouseClick(form.b5, Qt::LeftButton);
        form.Edit1->setText(u"Cześć"_s);
        QTest::mouseClick(form.bSendText, Qt::LeftButton);
        const QByteArray today = ToWire(MoveMessage(side == Side::Host ? u"000010000"_s : u"100020000"_s)) + ToWire(ChatMessage(u"Cześć"_s));
        QTRY_COMPARE_WITH_TIMEOUT(link.received, today, kTimeout);

        BoxWatcher boxes;
        resetConnection(*link.peer);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes().isEmpty() || !form.Edit1->isEnabled(), kTimeout);
        QVERIFY(!lines(form.Memo1).contains(side == Side::Host ? kHostWaits : kGuestWaits));
        QVERIFY(!form.ClientSocket1->Socket()->Resumable());
        QCOMPARE(link.received, today);
    }
};

QTEST_MAIN(ResumeTest)
#include "tst_resume.moc"
