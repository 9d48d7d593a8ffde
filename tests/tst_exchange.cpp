// SPDX-License-Identifier: MIT
#include "support/PeerLink.h"

#include "platform/Codepage.h"

#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// These three texts are compared character for character with the window's status line and boxes,
// so spelling, dots and exclamation marks all count.
const QString kYourTurn = QStringLiteral("Trwa Twoja Tura...");
const QString kLost = QStringLiteral("Przegrałes!!!");
const QString kDraw = QStringLiteral("Remis!!!");

// Builds a board message: "1$", then nine digits for cells b1 to b9, where 0 is empty, 1 is the
// host's X and 2 is the guest's O. So move("100020000") is the 11 bytes "1$100020000" and shows as
// "X...O....".
QByteArray move(const char *code)
{
    return QByteArray("1$") + code;
}

} // namespace

// Plays one side of a game in the real window while the test acts as the opponent over a socket,
// and compares raw bytes, chat, status lines, boxes and cells with what is expected. Three
// messages are used: "1$" with nine cells, "2$" with chat text and "3$" with one result byte.
// Delivery is asynchronous, so a test joins first, then sends or clicks, then waits for the effect
// before checking the rest. The host opens the game; the guest can move only after a board
// arrives.
class ExchangeTest : public QObject {
    Q_OBJECT

private slots:
    // What each kind of message puts on the wire.
    void sentBytes_data()
    {
        QTest::addColumn<Side>("side");
        QTest::newRow("host") << Side::Host;
        QTest::newRow("guest") << Side::Guest;
    }

    // Runs one game through a move, a chat line and a win, clearing the received bytes in between
    // so that a comparison sees one message alone.
    void sentBytes()
    {
        QFETCH(Side, side);
        BoxWatcher boxes;
        PeerLink link(side);
        QVERIFY(link.join());
        // The host's cells are open right after joining, but the guest's stay closed until a board
        // comes in, so the guest is first given an X in cell 1.
        if (side == Side::Guest)
            link.send({move("100000000")});
        QTRY_VERIFY_WITH_TIMEOUT(link.form->b5->isEnabled(), kTimeout);

        QTest::mouseClick(link.form->b5, Qt::LeftButton);
        // A click sends the whole board and not just the new mark: the host's X in the middle is
        // 000010000, while the guest's O there keeps the X it was sent, giving 100020000.
        const QByteArray expectedMove = side == Side::Host ? move("000010000") : move("100020000");
        QTRY_COMPARE_WITH_TIMEOUT(link.received, expectedMove, kTimeout);

        link.received.clear();
        typeText(link.form->Edit1, QStringLiteral("Zażółć gęślą jaźń"));
        QTest::mouseClick(link.form->bSendText, Qt::LeftButton);
        // Chat travels as Windows-1250 with one byte per letter: "Zażółć" is 5a 61 bf f3 b3 e6,
        // where ż is bf.
        QTRY_COMPARE_WITH_TIMEOUT(link.received, QByteArray("2$") + QByteArray::fromHex("5a61bff3b3e62067ea9c6cb9206a619ff1"),
                                  kTimeout);
        QCOMPARE(link.chat().last(), link.own() + QStringLiteral("Zażółć gęślą jaźń"));
        // The input is emptied after a send that works; chatFailsWithoutOpponent covers the one
        // that doesn't.
        QVERIFY(link.form->Edit1->text().isEmpty());

        // The opponent's reply leaves two cells to complete a row for the local player.
        link.received.clear();
        // For the host, 210010000 has X in cells 2 and 5; for the guest, 120020000 has O in the
        // same two. Either way b8 completes the middle column 2-5-8.
        const char *reply = side == Side::Host ? "210010000" : "120020000";
        link.send({move(reply)});
        QTRY_VERIFY_WITH_TIMEOUT(link.form->b8->isEnabled(), kTimeout);
        QTest::mouseClick(link.form->b8, Qt::LeftButton);
        // The winning click sends the result and no board, since a board message before it would
        // make this exact comparison fail. The 1 tells the receiver that it lost.
        QTRY_COMPARE_WITH_TIMEOUT(link.received, QByteArray("3$1"), kTimeout);
        QCOMPARE(boxes.texts(), QStringList {QStringLiteral("Wygrałes!!!")});
        // After the result the board is blank and closed, so no cell can be clicked.
        QCOMPARE(captions(*link.form), QStringLiteral("........."));
        QCOMPARE(enabledCells(*link.form), QStringLiteral("000000000"));
    }
    // Messages whole, split across reads and joined with the next one, on both sides.
    void reception_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("status");
        QTest::addColumn<QStringList>("chat");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("enabled");

        // X in cell 1 and O in cell 5, so after it both sides should show "X...O...." with those
        // two cells closed: 011101111.
        const QByteArray code = move("100020000");
        for (const Side side : {Side::Host, Side::Guest}) {
            const char *name = side == Side::Host ? "host" : "guest";
            const QString them = side == Side::Host ? QStringLiteral("Gracz2: ") : QStringLiteral("Gracz1: ");
            // What the cells look like when no move has come in: the host has the first turn and
            // all nine are open, the guest waits with all nine closed.
            const QString idle = side == Side::Host ? QStringLiteral("111111111") : QStringLiteral("000000000");
            const QStringList none;
            const QStringList turn {kYourTurn};

            // Cuts the 11 bytes at 1 to 10, so neither part is empty. A cut at 1 parts the digit
            // from its "$", and later ones fall inside the board; none may show a partly received
            // board as a finished move.
            for (qsizetype at = 1; at < code.size(); ++at)
                QTest::addRow("%s move split at %lld", name, qlonglong(at))
                    << side << QList<QByteArray> {code.left(at), code.mid(at)} << turn << none << none
                    << QStringLiteral("X...O....") << QStringLiteral("011101111");
            // Cuts at 1 and 2: "3" with "$1", and "3$" with "1".
            for (qsizetype at = 1; at < 3; ++at)
                QTest::addRow("%s lost split at %lld", name, qlonglong(at))
                    << side << QList<QByteArray> {QByteArray("3$1").left(at), QByteArray("3$1").mid(at)} << none << none
                    << QStringList {kLost} << QStringLiteral(".........") << QStringLiteral("000000000");
            QTest::addRow("%s chat split after its digit", name)
                << side << QList<QByteArray> {"2", "$hej"} << none << QStringList {them + QStringLiteral("hej")} << none
                << QStringLiteral(".........") << idle;
            // A board has a fixed length, so whatever follows its ninth digit is read as the next
            // message.
            QTest::addRow("%s move then chat", name)
                << side << QList<QByteArray> {code + "2$hej"} << turn << QStringList {them + QStringLiteral("hej")}
                << none << QStringLiteral("X...O....") << QStringLiteral("011101111");
            // Chat has no length or end mark, so it takes the rest of the read. The move stays
            // text on both sides: the host is at its own turn, and for the guest the board adds
            // two marks to an empty one, which no single move does.
            QTest::addRow("%s chat then move", name)
                << side << QList<QByteArray> {"2$hej" + code} << none
                << QStringList {them + QStringLiteral("hej") + QString::fromLatin1(code)} << none
                << QStringLiteral(".........") << idle;
            // The second "2$" is ordinary text once a chat has begun, so one line appears instead
            // of two.
            QTest::addRow("%s two chats in one read", name)
                << side << QList<QByteArray> {"2$a2$b"} << none << QStringList {them + QStringLiteral("a2$b")} << none
                << QStringLiteral(".........") << idle;
            // Both boards are handled in turn, which gives two status lines; the second one then
            // adds the O in cell 5.
            QTest::addRow("%s two moves in one read", name)
                << side << QList<QByteArray> {move("100000000") + code} << QStringList {kYourTurn, kYourTurn} << none
                << none << QStringLiteral("X...O....") << QStringLiteral("011101111");
            // A result is exactly one byte after "3$", so "3$0" ends there and "2$gg" is read as
            // chat.
            QTest::addRow("%s result then chat", name)
                << side << QList<QByteArray> {"3$02$gg"} << none << QStringList {them + QStringLiteral("gg")}
                << QStringList {kDraw} << QStringLiteral(".........") << QStringLiteral("000000000");
            // An incoming chat with no text still adds a line holding just the sender's prefix.
            QTest::addRow("%s chat prefix alone", name)
                << side << QList<QByteArray> {"2$"} << none << QStringList {them} << none << QStringLiteral(".........")
                << idle;
            // The bytes "zzz" behind the result start no known message and leave no trace in chat
            // or status.
            QTest::addRow("%s lost with more bytes", name)
                << side << QList<QByteArray> {"3$1zzz"} << none << none << QStringList {kLost}
                << QStringLiteral(".........") << QStringLiteral("000000000");
            // Bytes that begin no message are skipped until a known prefix is found, so a bad
            // start doesn't cost the move behind it.
            QTest::addRow("%s unknown bytes before a move", name)
                << side << QList<QByteArray> {"xyz" + code} << turn << none << none << QStringLiteral("X...O....")
                << QStringLiteral("011101111");
            QTest::addRow("%s unknown prefix before a move", name)
                << side << QList<QByteArray> {"9$" + code} << turn << none << none << QStringLiteral("X...O....")
                << QStringLiteral("011101111");
            // A chat's tail that looks like the start of a message gives way to the move behind it.
            for (const char *tail : {"3", "3$", "1$"})
                QTest::addRow("%s chat tail \"%s\" then a move", name, tail)
                    << side << QList<QByteArray> {"2$ab", tail, code} << turn << QStringList {them + QStringLiteral("ab")}
                    << none << QStringLiteral("X...O....") << QStringLiteral("011101111");
            // Control characters are shown as visible symbols, keeping one message on one line:
            // line feed becomes U+240A, carriage return U+240D and tab U+2409. The escape takes
            // exactly four hex digits, so the "b" after 240A is a letter of the text.
            QTest::addRow("%s line break in a chat", name)
                << side << QList<QByteArray> {"2$a\nb\r\tc"} << none << QStringList {them + QStringLiteral("a\u240Ab\u240D\u2409c")}
                << none << QStringLiteral(".........") << idle;
            QTest::addRow("%s polish chat", name)
                << side << QList<QByteArray> {"2$" + QByteArray::fromHex("5a61bff3b3e62067ea9c6cb9206a619ff1")} << none
                << QStringList {them + QStringLiteral("Zażółć gęślą jaźń")} << none << QStringLiteral(".........") << idle;
        }
        const QStringList none;
        QTest::newRow("host draw") << Side::Host << QList<QByteArray> {"3$0"} << none << none << QStringList {kDraw}
                                   << QStringLiteral(".........") << QStringLiteral("000000000");
        QTest::newRow("guest draw") << Side::Guest << QList<QByteArray> {"3$0"} << none << none << QStringList {kDraw}
                                    << QStringLiteral(".........") << QStringLiteral("000000000");
        // The two sides differ here: the host does nothing for a result byte other than 0 or 1 and
        // keeps its cells open, while the guest treats it as a draw and shows the box.
        QTest::newRow("host ignores another result byte")
            << Side::Host << QList<QByteArray> {"3$x"} << none << none << none << QStringLiteral(".........")
            << QStringLiteral("111111111");
        QTest::newRow("guest takes another result byte as a draw")
            << Side::Guest << QList<QByteArray> {"3$x"} << none << none << QStringList {kDraw}
            << QStringLiteral(".........") << QStringLiteral("000000000");
        // Without its third byte a result isn't acted on yet, so no box opens and the cells stay
        // as they were after joining.
        QTest::newRow("host waits for the result byte")
            << Side::Host << QList<QByteArray> {"3$"} << none << none << none << QStringLiteral(".........")
            << QStringLiteral("111111111");
        QTest::newRow("guest waits for the result byte")
            << Side::Guest << QList<QByteArray> {"3$"} << none << none << none << QStringLiteral(".........")
            << QStringLiteral("000000000");
    }

    // Feeds one row's chunks to a freshly joined window and compares all that the user could see.
    void reception()
    {
        QFETCH(Side, side);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, status);
        QFETCH(QStringList, chat);
        QFETCH(QStringList, boxes);
        QFETCH(QString, board);
        QFETCH(QString, enabled);

        BoxWatcher watcher;
        PeerLink link(side);
        QVERIFY(link.join());
        link.send(chunks);
        // Boxes, chat, status and board are waited for in turn, because the bytes arrive through
        // the event loop.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.texts(), boxes, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(link.chat(), chat, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(link.newStatus(), status, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*link.form), board, kTimeout);
        // Where a row expects nothing, the waits above succeed at once, possibly before the bytes
        // arrive. The pause and the second round of comparisons catch a box, line or mark that
        // comes late or twice.
        QTest::qWait(50);
        QCOMPARE(watcher.texts(), boxes);
        QCOMPARE(link.chat(), chat);
        QCOMPARE(link.newStatus(), status);
        QCOMPARE(captions(*link.form), board);
        QCOMPARE(enabledCells(*link.form), enabled);
    }

    // An earlier copy's chat line with its move glued behind it, as TCP joins two writes on
    // a lossy link: taken apart only while the peer is to move and when the tail is exactly
    // its move on the board as it stands.
    void chatWithMoveGlued_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<bool>("movedFirst");
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QStringList>("chat");
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("enabled");
        const auto gracz2 = [](const char *text) { return QStringList {QStringLiteral("Gracz2: ") + QLatin1String(text)}; };
        // The host has X in cell 5 and waits. The tail 1$200010000 differs from that board by one
        // new 2 in cell 1, which is a legal guest move, so "hej" becomes chat and the move is
        // played.
        QTest::newRow("host, the guest's move")
            << Side::Host << true << QByteArray("2$hej1$200010000") << gracz2("hej") << QStringLiteral("O...X....")
            << QStringLiteral("011101111");
        QTest::newRow("guest, the host's move") << Side::Guest << false << QByteArray("2$hej1$000010000")
                                                << QStringList {QStringLiteral("Gracz1: hej")} << QStringLiteral("....X....")
                                                << QStringLiteral("111101111");
        // Cells 1 and 9 both gain an O, which is more than one move, so the line stays whole and
        // the host goes on waiting with its cells closed.
        QTest::newRow("host, two new marks") << Side::Host << true << QByteArray("2$hej1$200010002")
                                             << gracz2("hej1$200010002") << QStringLiteral("....X....")
                                             << QStringLiteral("000000000");
        // The new mark in cell 1 is an X, which the guest can't place.
        QTest::newRow("host, its own mark") << Side::Host << true << QByteArray("2$hej1$100010000")
                                            << gracz2("hej1$100010000") << QStringLiteral("....X....")
                                            << QStringLiteral("000000000");
        // Splitting would leave no chat text before the move, so the line is kept as typed.
        QTest::newRow("host, a chat that is only a move") << Side::Host << true << QByteArray("2$1$200010000")
                                                          << gracz2("1$200010000") << QStringLiteral("....X....")
                                                          << QStringLiteral("000000000");
        // The board is empty and the tail would be one new O, but the host itself is to move, so
        // it stays text and the cells remain open.
        QTest::newRow("host, its own turn") << Side::Host << false << QByteArray("2$hej1$200000000")
                                            << gracz2("hej1$200000000") << QStringLiteral(".........")
                                            << QStringLiteral("111111111");
    }

    void chatWithMoveGlued()
    {
        QFETCH(Side, side);
        QFETCH(bool, movedFirst);
        QFETCH(QByteArray, read);
        QFETCH(QStringList, chat);
        QFETCH(QString, board);
        QFETCH(QString, enabled);
        PeerLink link(side);
        QVERIFY(link.join());
        // Gives the host's X to the board and passes the turn to the peer. Waiting for the bytes
        // makes sure the move is done before the chat goes out.
        if (movedFirst) {
            QTest::mouseClick(link.form->b5, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(link.received, QByteArray("1$000010000"), kTimeout);
        }
        link.send({read});
        QTRY_COMPARE_WITH_TIMEOUT(link.chat(), chat, kTimeout);
        // Checked without waiting, so the board and cells must already be settled when the chat
        // line is seen.
        QCOMPARE(captions(*link.form), board);
        QCOMPARE(enabledCells(*link.form), enabled);
    }

    // A bad board code applies the cells before the bad one, then the error box shows.
    void malformedBoardCode()
    {
        BoxWatcher watcher;
        PeerLink link(Side::Guest);
        QVERIFY(link.join());
        // The digits 1 and 2 are applied to cells 1 and 2 before "a" in cell 3 fails to convert;
        // the six zeros behind it are never reached.
        link.send({"1$12a000000"});
        QTRY_COMPARE_WITH_TIMEOUT(watcher.texts(), QStringList {QStringLiteral("'a' is not a valid integer value.")},
                                  kTimeout);
        QCOMPARE(watcher.boxes().first().icon, QMessageBox::Critical);
        // The turn status is already shown when the bad cell is met, yet the cells are still
        // closed, so the guest can't move on a half-applied board.
        QCOMPARE(link.newStatus(), QStringList {kYourTurn});
        QCOMPARE(captions(*link.form), QStringLiteral("XO......."));
        QCOMPARE(enabledCells(*link.form), QStringLiteral("000000000"));

        // The connection still works afterwards.
        link.send({move("100000000")});
        // Cell 2 is open again although the bad code had put an O there, because a 0 in the new
        // board opens the cell.
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*link.form), QStringLiteral("011111111"), kTimeout);
    }

    // A chat line that arrives while a result's notice box is open shows at once behind it.
    void chatWhileNoticeIsOpen_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<bool>("sameRead"); // the chat comes right behind the result
        QTest::newRow("host, later") << Side::Host << false;
        QTest::newRow("guest, later") << Side::Guest << false;
        QTest::newRow("host, same read") << Side::Host << true;
        QTest::newRow("guest, same read") << Side::Guest << true;
    }

    void chatWhileNoticeIsOpen()
    {
        QFETCH(Side, side);
        QFETCH(bool, sameRead);
        BoxWatcher watcher;
        PeerLink link(side);
        QVERIFY(link.join());
        // Marks are needed first, so that clearing the board afterwards can be seen as a change.
        link.send({move("120000000")});
        QTRY_COMPARE_WITH_TIMEOUT(captions(*link.form), QStringLiteral("XO......."), kTimeout);

        const QStringList expectedChat {link.opponent() + QStringLiteral("jeszcze raz?")};
        bool chatShownBehindBox = false;
        QString boardBehindBox;
        // The callback runs while the box is open, and its findings are kept in the two locals
        // above because the checks come after the box has closed.
        watcher.whenBoxOpens([&] {
            if (!sameRead)
                link.send({"2$jeszcze raz?"});
            // This wait runs the event loop inside the callback, which lets the chat be delivered
            // while the box still stands.
            chatShownBehindBox = QTest::qWaitFor([&] { return link.chat() == expectedChat; }, kTimeout);
            boardBehindBox = captions(*link.form);
        });
        // "3$12$jeszcze raz?" is the result "3$1" followed by the chat "2$jeszcze raz?"; the 2
        // belongs to the chat prefix.
        link.send({sameRead ? QByteArray("3$12$jeszcze raz?") : QByteArray("3$1")});
        QTRY_COMPARE_WITH_TIMEOUT(captions(*link.form), QStringLiteral("........."), kTimeout);
        QVERIFY(chatShownBehindBox);
        // The board is cleared only once the box is closed.
        QCOMPARE(boardBehindBox, QStringLiteral("XO......."));
        QCOMPARE(watcher.texts(), QStringList {kLost});
    }

    // Chat from the keyboard: what is sent, what both logs show, and when nothing happens.
    void chatSending_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QString>("shown");

        for (const Side side : {Side::Host, Side::Guest}) {
            const char *name = side == Side::Host ? "host" : "guest";
            // Blanks count as text: they are neither trimmed nor treated as an empty input.
            QTest::addRow("%s blanks only", name) << side << QStringLiteral("   ") << QByteArray("2$   ") << QStringLiteral("   ");
            // The "2$" in front makes this chat, so typing a board code changes no cell on the
            // sender's side.
            QTest::addRow("%s looks like a move", name)
                << side << QStringLiteral("1$111000000") << QByteArray("2$1$111000000") << QStringLiteral("1$111000000");
            // The letters ś and ć become 9c and e6, while the emoji is a surrogate pair that
            // yields a single "?". The sender's own log shows the converted text, so both players
            // read the same line.
            QTest::addRow("%s outside the code page", name)
                << side << QStringLiteral("cześć 😀") << QByteArray("2$cze\x9c\xe6 ?") << QStringLiteral("cześć ?");
        }
    }

    void chatSending()
    {
        QFETCH(Side, side);
        QFETCH(QString, typed);
        QFETCH(QByteArray, wire);
        QFETCH(QString, shown);

        BoxWatcher watcher;
        PeerLink link(side);
        QVERIFY(link.join());
        const QString board = captions(*link.form);
        typeText(link.form->Edit1, typed);
        QTest::mouseClick(link.form->bSendText, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(link.received, wire, kTimeout);
        QCOMPARE(link.chat(), QStringList {link.own() + shown});
        QCOMPARE(captions(*link.form), board);
        QVERIFY(watcher.boxes().isEmpty());
    }

    void emptyChatDoesNothing()
    {
        PeerLink link(Side::Guest);
        QVERIFY(link.join());
        QTest::mouseClick(link.form->bSendText, Qt::LeftButton);
        QTest::keyClick(link.form->Edit1, Qt::Key_Return);
        // Nothing is expected, so there is no event to wait for; the pause gives a mistaken send
        // time to arrive.
        QTest::qWait(100);
        QVERIFY(link.received.isEmpty());
        QVERIFY(link.chat().isEmpty());
    }

    // Enter in the chat input sends nothing: only the button does.
    void enterDoesNotSend()
    {
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        QTest::keyClicks(link.form->Edit1, QStringLiteral("hej"));
        QTest::keyClick(link.form->Edit1, Qt::Key_Return);
        QTest::qWait(100);
        QVERIFY(link.received.isEmpty());
        QCOMPARE(link.form->Edit1->text(), QStringLiteral("hej"));
    }

    // After the host aborts mid-game, a chat line still shows locally, the send fails with
    // the list error, and the input keeps its text.
    void chatFailsWithoutOpponent()
    {
        BoxWatcher watcher;
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        QTest::mouseClick(link.form->Button1, Qt::LeftButton);
        QVERIFY(!link.form->ServerSocket1->Active());
        QTest::keyClicks(link.form->Edit1, QStringLiteral("halo?"));
        QTest::mouseClick(link.form->bSendText, Qt::LeftButton);
        // With no one connected, sending asks for connection 0 of an empty list. The chat line is
        // logged before that step and the input is cleared after it, which is why the line shows
        // and the text stays.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.texts(), QStringList {QStringLiteral("List index out of bounds (0)")}, kTimeout);
        QCOMPARE(link.chat(), QStringList {QStringLiteral("Gracz1: halo?")});
        QCOMPARE(link.form->Edit1->text(), QStringLiteral("halo?"));
    }

    // A peer gone after a reset: the next send fails, the host resets, the error box shows.
    void sendAfterPeerReset()
    {
        BoxWatcher watcher;
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        link.peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        resetConnection(*link.peer);
        // Error 104 is a connection reset on Linux. The click must wait for this box, so that the
        // reset is already known and the send fails with 32, broken pipe.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.texts(), QStringList {QStringLiteral("Asynchronous socket error 104.")}, kTimeout);
        QTest::mouseClick(link.form->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.texts().size(), 2, kTimeout);
        QCOMPARE(watcher.texts().last(), QStringLiteral("Windows socket error: Broken pipe (32), on API 'send'"));
        // The order shows the sequence inside the click: the turn status is set first, then the
        // send fails, then the host reports the opponent gone and closes the game.
        QCOMPARE(link.newStatus(),
                 (QStringList {QStringLiteral("Nastąpił błąd! Nr błędu: 104"), QStringLiteral("Trwa Tura Przeciwnika..."),
                               QStringLiteral("Nastąpił błąd! Nr błędu: 32"),
                               QStringLiteral("Gracz się rozłączył! Gra przerwana!")}));
        QVERIFY(!link.form->ServerSocket1->Active());
        QCOMPARE(captions(*link.form), QStringLiteral("........."));
    }

    void clickOnMarkedCell_data() { addSides(); }

    // A peer's code of zeros opens marked cells too; a click there puts the local mark
    // over the old one and sends the board like any move.
    void clickOnMarkedCell()
    {
        QFETCH(Side, side);
        PeerLink link(side);
        QVERIFY(link.join());
        // The zeros open all nine cells but wipe no captions, so the X and O from the first board
        // remain visible on open cells.
        link.send({move("120000000"), move("000000000")});
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*link.form), QStringLiteral("111111111"), kTimeout);
        QCOMPARE(captions(*link.form), QStringLiteral("XO......."));
        // Picks the cell with the opponent's mark: the host puts X over the O in cell 2, giving
        // 110000000, and the guest puts O over the X in cell 1, giving 220000000.
        QPushButton *marked = side == Side::Host ? link.form->b2 : link.form->b1;
        QTest::mouseClick(marked, Qt::LeftButton);
        const QByteArray expected = side == Side::Host ? move("110000000") : move("220000000");
        QTRY_COMPARE_WITH_TIMEOUT(link.received, expected, kTimeout);
        QCOMPARE(enabledCells(*link.form), QStringLiteral("000000000"));
    }

    void connectionEndsWhileWinIsShown_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("host") << Side::Host
                              << QStringList {QStringLiteral("Wygrałes!!!"), QStringLiteral("List index out of bounds (0)")};
        QTest::newRow("guest") << Side::Guest << QStringList {QStringLiteral("Wygrałes!!!")};
    }

    // The opponent leaves while the winner's box is open: after it, the host finds no one to
    // send the result to (the list error), the guest sends nothing and says nothing.
    void connectionEndsWhileWinIsShown()
    {
        QFETCH(Side, side);
        QFETCH(QStringList, boxes);
        BoxWatcher watcher;
        PeerLink link(side);
        QVERIFY(link.join());
        // The local player holds cells 1 and 2, so b3 completes the top row. This move also leaves
        // a status line, which the callback below relies on when it takes the last one.
        link.send({side == Side::Host ? move("110220000") : move("220110000")});
        QTRY_VERIFY_WITH_TIMEOUT(link.form->b3->isEnabled(), kTimeout);
        watcher.whenBoxOpens([&] {
            link.peer->disconnectFromHost();
            // A failure here returns from the lambda only; it is recorded, and the test goes on
            // after the box.
            QVERIFY(QTest::qWaitFor([&] { return link.newStatus().last().endsWith(QStringLiteral("Gra przerwana!")); },
                                    kTimeout));
        });
        QTest::mouseClick(link.form->b3, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.texts(), boxes, kTimeout);
        QTest::qWait(100);
        // The pause before this check would reveal a late second box on the guest's side, where
        // only the win is expected.
        QCOMPARE(watcher.texts(), boxes);
        QVERIFY(link.received.isEmpty());
        QCOMPARE(captions(*link.form), QStringLiteral("........."));
    }

    void sendingLosesNothing_data() { addSides(); }

    // A peer that stops reading until the system's buffers are full, then reads again,
    // receives every byte in order.
    void sendingLosesNothing()
    {
        QFETCH(Side, side);
        PeerLink link(side);
        QVERIFY(link.join());
        // Removes the link's own reader, which would otherwise keep emptying the socket.
        QObject::disconnect(link.peer, &QTcpSocket::readyRead, nullptr, nullptr);
        // With room for one byte in the peer's socket object, the rest stays in the system's
        // buffers and fills them.
        link.peer->setReadBufferSize(1);
        // System buffers of 64 KiB fill after a few lines. The loopback's own grow to
        // megabytes: hundreds of lines, each laid out in the chat log, which took over five
        // minutes under the sanitizers on busy cores.
        link.peer->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 65536);
        link.windowEnd()->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 65536);
        QByteArray expected;
        // Until the system takes no more of what the window sends, then lines that wait in
        // the window behind them.
        int sentWhileFull = 0;
        // Counts lines after which the window still holds unsent bytes and stops at 20. The letter
        // changes from line to line, so lost or swapped lines show up in the final comparison. A
        // line is 30002 bytes with its prefix.
        for (int i = 0; sentWhileFull < 20; ++i) {
            QVERIFY2(i < 300, "the system's buffers never filled");
            const QString text(30000, QChar(u'a' + i % 26));
            link.form->Edit1->setText(text);
            QTest::mouseClick(link.form->bSendText, Qt::LeftButton);
            expected += "2$" + text.toLatin1();
            sentWhileFull += link.windowEnd()->bytesToWrite() > 0 ? 1 : 0;
        }
        // Zero lifts the limit, so the peer can take in everything that was held back.
        link.peer->setReadBufferSize(0);
        QByteArray received = link.peer->readAll();
        // The condition does the reading itself: whenever it is tried it appends what has arrived,
        // then tests whether the total is complete.
        QVERIFY2(waitPromptly(
                     [&] {
                         received += link.peer->readAll();
                         return received.size() >= expected.size();
                     }),
                 qPrintable(QStringLiteral("%1 of %2 bytes received").arg(received.size()).arg(expected.size())));
        // Sizes come first because two numbers explain a loss better than the contents; the check
        // after it is a plain yes or no, which keeps the long texts out of the failure message.
        QCOMPARE(received.size(), expected.size());
        QVERIFY(received == expected);
    }
};

// The window, its clicks and the message boxes need a full GUI application object, which this
// macro creates.
QTEST_MAIN(ExchangeTest)
#include "tst_exchange.moc"
