// SPDX-License-Identifier: MIT
#include "messages/Wire.h"
#include "platform/Codepage.h"

#include <QTest>

// Pins down the byte protocol between two players: how a receive buffer is cut into messages, how
// messages are written and read back, and how text becomes bytes of a code page and returns. Most
// checks are tables: a slot ending in _data fills rows, and Qt Test runs the slot of the same name
// once for each row. QFETCH finds a column by its name and type, so both must agree with addColumn
// in the matching _data slot. No state passes between rows. The declaration here lets MessageKind
// serve as a column type.
Q_DECLARE_METATYPE(MessageKind)

class WireTest : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a receive buffer and the message expected at its front. The length is the
    // number of bytes the message takes from the buffer; it is 0 for Incomplete, where everything
    // stays and waits for more.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<MessageKind>("kind");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QByteArray>("body");
        // How many leading bytes of the buffer were there at an earlier read, when they did not
        // yet make a message. With 0, the whole buffer is looked at for the first time.
        QTest::addColumn<qsizetype>("waited");

        using K = MessageKind;
        QTest::newRow("nothing") << QByteArray() << K::Incomplete << qsizetype(0) << QByteArray() << qsizetype(0);
        QTest::newRow("move prefix digit only") << QByteArray("1") << K::Incomplete << qsizetype(0) << QByteArray() << qsizetype(0);
        QTest::newRow("chat prefix digit only") << QByteArray("2") << K::Incomplete << qsizetype(0) << QByteArray() << qsizetype(0);
        QTest::newRow("result prefix digit only") << QByteArray("3") << K::Incomplete << qsizetype(0) << QByteArray() << qsizetype(0);
        QTest::newRow("move prefix") << QByteArray("1$") << K::Incomplete << qsizetype(0) << QByteArray() << qsizetype(0);
        // One byte short: a move is the two-byte prefix and nine squares, 11 bytes, and this has
        // 10.
        QTest::newRow("move ten bytes") << QByteArray("1$00001000") << K::Incomplete << qsizetype(0) << QByteArray() << qsizetype(0);
        QTest::newRow("move") << QByteArray("1$000010000") << K::Move << qsizetype(11) << QByteArray("000010000") << qsizetype(0);
        // A move has a fixed length, so the chat behind it stays in the buffer: 11 of the 16 bytes
        // are taken.
        QTest::newRow("move then chat") << QByteArray("1$0000100002$hej") << K::Move << qsizetype(11) << QByteArray("000010000") << qsizetype(0);
        // The parser cuts by length and does not check the squares, so a letter among them still
        // gives a Move. Judging the body is left to whoever takes the message.
        QTest::newRow("move with a letter") << QByteArray("1$12a000000") << K::Move << qsizetype(11) << QByteArray("12a000000") << qsizetype(0);
        // A chat has no length and no end mark, so its bare prefix is already a whole message with
        // an empty body, unlike the bare prefix of a move or a result.
        QTest::newRow("chat alone prefix") << QByteArray("2$") << K::Chat << qsizetype(2) << QByteArray() << qsizetype(0);
        // Without an end mark, a chat takes everything up to the end of the buffer, even a move: 2
        // + 3 + 11 = 16 bytes. That is the case GluedMoveAt exists for.
        QTest::newRow("chat runs to the end") << QByteArray("2$hej1$000000000") << K::Chat << qsizetype(16) << QByteArray("hej1$000000000") << qsizetype(0);
        QTest::newRow("result prefix") << QByteArray("3$") << K::Incomplete << qsizetype(0) << QByteArray() << qsizetype(0);
        QTest::newRow("won") << QByteArray("3$1") << K::Result << qsizetype(3) << QByteArray("1") << qsizetype(0);
        QTest::newRow("draw then more") << QByteArray("3$02$x") << K::Result << qsizetype(3) << QByteArray("0") << qsizetype(0);
        // As with moves, the byte after a result's prefix is not checked here; it is handed over
        // as it came.
        QTest::newRow("result other byte") << QByteArray("3$x") << K::Result << qsizetype(3) << QByteArray("x") << qsizetype(0);
        QTest::newRow("binding prefix, a letter") << QByteArray("4$abc") << K::Unknown << qsizetype(5) << QByteArray() << qsizetype(0);
        const QByteArray token(kBindTokenLength, '7');
        // Two bytes of prefix and forty digits make 42; the "1$" behind them is left for the next
        // message.
        QTest::newRow("binding") << "4$" + token + "1$" << K::Bind << qsizetype(42) << token << qsizetype(0);
        QTest::newRow("binding in part") << "4$" + token.first(39) << K::Incomplete << qsizetype(0) << QByteArray() << qsizetype(0);
        // Unlike a move, a binding is checked digit by digit. The letter after twenty digits rules
        // it out at once, without waiting for forty, and all 23 bytes become Unknown.
        QTest::newRow("binding with a letter") << "4$" + token.first(20) + "x" << K::Unknown << qsizetype(23) << QByteArray() << qsizetype(0);
        QTest::newRow("unknown digit") << QByteArray("5$abc") << K::Unknown << qsizetype(5) << QByteArray() << qsizetype(0);
        // The 1 can't begin a message because no dollar follows, so one byte is given up. The 2
        // stays, since its dollar may still be on the way.
        QTest::newRow("no dollar") << QByteArray("12") << K::Unknown << qsizetype(1) << QByteArray() << qsizetype(0);
        QTest::newRow("dollar first") << QByteArray("$1") << K::Unknown << qsizetype(1) << QByteArray() << qsizetype(0);
        // The size is given because the first byte is zero: without it the literal would be read
        // as a C string and come out empty.
        QTest::newRow("binary") << QByteArray("\x00\xff", 2) << K::Unknown << qsizetype(2) << QByteArray() << qsizetype(0);
        // Unknown bytes end where a message may begin, so a good move behind garbage is not lost:
        // "xyz" goes and the move is found on the next call.
        QTest::newRow("unknown up to a move") << QByteArray("xyz1$100020000") << K::Unknown << qsizetype(3) << QByteArray() << qsizetype(0);
        QTest::newRow("unknown up to a move's start") << QByteArray("xy1$10") << K::Unknown << qsizetype(2) << QByteArray() << qsizetype(0);
        // A last digit that could start a prefix is kept back as well, so only 2 of the 3 bytes
        // are dropped.
        QTest::newRow("unknown up to a last digit") << QByteArray("xy3") << K::Unknown << qsizetype(2) << QByteArray() << qsizetype(0);
        // While skipping garbage, "3$" followed by another dollar is not taken as the start of a
        // result. The skip runs over it to the chat's prefix at offset 4.
        QTest::newRow("unknown past a result prefix and dollar") << QByteArray("x3$$2$a") << K::Unknown << qsizetype(4) << QByteArray() << qsizetype(0);
        // Only the 3 is dropped; the move begins right at the next byte.
        QTest::newRow("digit without dollar before a move") << QByteArray("31$100020000") << K::Unknown << qsizetype(1) << QByteArray() << qsizetype(0);

        // Bytes that waited for more, then the bytes that came since.
        const auto afterWaiting = [](const char *name, const char *received, qsizetype waited, K kind, qsizetype length,
                               const char *body) {
            QTest::newRow(name) << QByteArray(received) << kind << length << QByteArray(body) << waited;
        };
        // The first five bytes, "1$100", had waited; the six that came since complete the 11.
        afterWaiting("split move", "1$100020000", 5, K::Move, 11, "100020000");
        // The newly come "a456789" does not begin a message, so it continues the waiting "1$12",
        // letter and all.
        afterWaiting("split malformed move", "1$12a456789", 4, K::Move, 11, "12a456789");
        afterWaiting("split result", "3$1", 2, K::Result, 3, "1");
        // What came is "12$gg". Its first byte is not followed by a dollar, so it is the result's
        // missing digit, and the chat behind it remains.
        afterWaiting("split result then chat", "3$12$gg", 2, K::Result, 3, "1");
        // The same bytes as in the last row of this table, but here "3$" had waited and a whole
        // move came after it. The move wins: the two stale bytes are dropped as Unknown instead of
        // reading its first digit as a won game.
        afterWaiting("result prefix before a move", "3$1$100020000", 2, K::Unknown, 2, "");
        afterWaiting("result prefix before a chat", "3$2$hej", 2, K::Unknown, 2, "");
        afterWaiting("move prefix before a move", "1$1$100020000", 2, K::Unknown, 2, "");
        // What came, "1$1000", may yet grow into a move of its own, so nothing is decided and no
        // byte is dropped.
        afterWaiting("move prefix before a move in part", "1$1$1000", 2, K::Incomplete, 0, "");
        afterWaiting("part of a move before a chat", "1$102$hej", 4, K::Unknown, 4, "");
        // The buffer is 11 bytes long, enough for a move by length alone. Since a whole result
        // starts exactly where the waiting "1$10" ends, these four bytes are dropped and not
        // filled up with the result's.
        afterWaiting("part of a move before a result", "1$103$1xxxx", 4, K::Unknown, 4, "");
        // With nothing waited there is no boundary to go by, so the bytes are read from the front:
        // a result of 1, then whatever follows.
        afterWaiting("result whole before a move", "3$1$100020000", 0, K::Result, 3, "1");
    }

    void parse()
    {
        QFETCH(QByteArray, received);
        QFETCH(MessageKind, kind);
        QFETCH(qsizetype, length);
        QFETCH(QByteArray, body);
        QFETCH(qsizetype, waited);
        const WireMessage message = ParseMessage(received, waited);
        QCOMPARE(message.kind, kind);
        QCOMPARE(message.length, length);
        QCOMPARE(message.body, body);
    }

    // The writing side, read back by the parser.
    void writers()
    {
        // The writers return text. ToWire turns it into bytes, so the round trips below go through
        // it before parsing.
        QCOMPARE(MoveMessage(QStringLiteral("000010000")), QStringLiteral("1$000010000"));
        QCOMPARE(ChatMessage(QStringLiteral("hej")), QStringLiteral("2$hej"));
        QCOMPARE(ResultMessage(true), QStringLiteral("3$1"));
        QCOMPARE(ResultMessage(false), QStringLiteral("3$0"));
        QCOMPARE(ParseMessage(ToWire(MoveMessage(QStringLiteral("120000000")))).body, QByteArray("120000000"));
        QCOMPARE(ParseMessage(ToWire(ResultMessage(true))).kind, MessageKind::Result);
    }

    // Where a move glued behind a chat text begins, for the board "X...O...." and the
    // opponent "O".
    void gluedMove_data()
    {
        QTest::addColumn<QByteArray>("chat");
        QTest::addColumn<qsizetype>("at");
        // The text is three bytes long, so the move starts at offset 3. Its squares differ from
        // the board only at index 6, where 0 became 2.
        QTest::newRow("one more O") << QByteArray("hej1$100020200") << qsizetype(3);
        // The same valid move, but with no chat text in front of it: offset 0 is not reported as a
        // glued move.
        QTest::newRow("the move alone") << QByteArray("1$100020200") << qsizetype(-1);
        // From here on, each row breaks one condition. A board is accepted only if exactly one
        // empty square became the opponent's mark and the others stayed, so chat text that merely
        // resembles a move remains chat.
        QTest::newRow("the board as it is") << QByteArray("hej1$100020000") << qsizetype(-1);
        QTest::newRow("two more O") << QByteArray("hej1$100020220") << qsizetype(-1);
        QTest::newRow("one more X") << QByteArray("hej1$100020100") << qsizetype(-1);
        QTest::newRow("a mark taken away") << QByteArray("hej1$000020200") << qsizetype(-1);
        QTest::newRow("a mark changed") << QByteArray("hej1$200020000") << qsizetype(-1);
        QTest::newRow("no move prefix") << QByteArray("hej2$100020200") << qsizetype(-1);
        QTest::newRow("not a digit") << QByteArray("hej1$10002020x") << qsizetype(-1);
        QTest::newRow("short") << QByteArray("1$1000") << qsizetype(-1);
    }

    void gluedMove()
    {
        QFETCH(QByteArray, chat);
        QFETCH(qsizetype, at);
        // In the board string 0 is an empty square, 1 is X and 2 is O, one digit for each square.
        QCOMPARE(GluedMoveAt(chat, "100020000", '2'), at);
    }

    void bindToken_data()
    {
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<bool>("valid");
        const QByteArray digits(kBindTokenLength, '7');
        QTest::newRow("forty digits") << digits << true;
        QTest::newRow("thirty-nine") << digits.first(39) << false;
        // One digit too many must be refused as well, though the parser would find a whole binding
        // in the first forty.
        QTest::newRow("forty-one") << digits + '7' << false;
        QTest::newRow("a letter") << digits.first(39) + 'a' << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    // What a guest accepts from the side channel as a host's token, the same as what a
    // host reads as a binding.
    void bindToken()
    {
        QFETCH(QByteArray, token);
        QFETCH(bool, valid);
        QCOMPARE(IsBindToken(token), valid);
        const WireMessage bound = ParseMessage(BindMessage(token));
        // Kind and body are both needed. With forty-one digits the parser can report a Bind
        // holding only the first forty, which the body tells apart; with an empty token the bodies
        // are equal and only the kind does.
        QCOMPARE(bound.kind == MessageKind::Bind && bound.body == token, valid);
    }

    void pageMessage_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("taken");
        QTest::newRow("move") << QByteArray("1$100000000") << true;
        QTest::newRow("chat") << QByteArray("2$hej") << true;
        // An empty chat is a complete message, so it is taken.
        QTest::newRow("empty chat") << QByteArray("2$") << true;
        QTest::newRow("result") << QByteArray("3$1") << true;
        // A well-formed message, yet refused: a page may not send a binding.
        QTest::newRow("binding") << "4$" + QByteArray(kBindTokenLength, '7') << false;
        // The frame is 22 bytes and the first move covers only 11. A message must fill its frame
        // exactly, or a second one could ride along behind it.
        QTest::newRow("two moves") << QByteArray("1$1000000001$100000020") << false;
        QTest::newRow("part of a move") << QByteArray("1$1000") << false;
        QTest::newRow("a result and more") << QByteArray("3$10") << false;
        QTest::newRow("no message") << QByteArray("hello") << false;
        QTest::newRow("nothing") << QByteArray() << false;
    }

    // What the host takes from a page as one frame: exactly one move, chat line or result.
    void pageMessage()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, taken);
        QCOMPARE(IsPageMessage(frame), taken);
    }

    // The received column is separate from the text because the conversion can lose characters;
    // what comes back need not be what was written.
    void codepage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("received");

        // Each character becomes one byte, seventeen here; "ż", for instance, is bf.
        QTest::newRow("polish") << QStringLiteral("Zażółć gęślą jaźń")
                                << QByteArray::fromHex("5a61bff3b3e62067ea9c6cb9206a619ff1")
                                << QStringLiteral("Zażółć gęślą jaźń");
        QTest::newRow("capitals") << QStringLiteral("ŻÓŁĆ ĘŚĄŹŃ") << QByteArray::fromHex("afd3a3c620ca8ca58fd1")
                                  << QStringLiteral("ŻÓŁĆ ĘŚĄŹŃ");
        QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80") << QStringLiteral("€");
        // The emoji takes two UTF-16 units in a QString but must give a single question mark:
        // replacement goes by character, not by unit.
        QTest::newRow("not in the code page") << QStringLiteral("a漢b😀c") << QByteArray("a?b?c") << QStringLiteral("a?b?c");
        // 0x1A is the ASCII substitute control. Text that really contains it must pass unchanged
        // and not be mistaken for a character that failed to convert.
        QTest::newRow("substitute control kept") << QStringLiteral("\x1a") << QByteArray("\x1a") << QStringLiteral("\x1a");
        QTest::newRow("empty") << QString() << QByteArray() << QString();
    }

    void codepage()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, received);
        QCOMPARE(ToWire(text), bytes);
        QCOMPARE(FromWire(bytes), received);
    }

    // Any byte can arrive from the network, so each of the 256, zero included, must give exactly
    // one character. Only the count is checked: a byte dropped or expanded would change it.
    void everyByteDecodes()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        QCOMPARE(FromWire(all).size(), 256);
    }
};

QTEST_GUILESS_MAIN(WireTest)
#include "tst_wire.moc"
