// SPDX-License-Identifier: MIT
// The side channel's lines, written and read without a socket.
#include "network/resume/ChannelLine.h"

#include <QTest>

// Pins down the text form of the side channel: ParseChannelLine() from bytes to kind and argument,
// ChannelLineText() back again, and Number() for arguments that are counts. Each test reads its
// rows from the _data slot of the same name. The declaration here lets the enum serve as a table
// column, and must stand outside any namespace and before the first use in addColumn().
Q_DECLARE_METATYPE(ChannelLineKind)

class ChannelLineTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<ChannelLineKind>("kind");
        QTest::addColumn<QByteArray>("argument");

        using K = ChannelLineKind;
        // Forty characters, to show that a long argument comes through whole.
        const QByteArray token(40, '7');
        QTest::newRow("token") << "token " + token << K::Token << token;
        QTest::newRow("secret") << QByteArray("secret 0123abcd") << K::Secret << QByteArray("0123abcd");
        QTest::newRow("challenge") << QByteArray("challenge ff00") << K::Challenge << QByteArray("ff00");
        QTest::newRow("taken") << QByteArray("taken 1234") << K::Taken << QByteArray("1234");
        // A bare word is the whole line, so the argument expected is empty.
        QTest::newRow("resumed") << QByteArray("resumed") << K::Resumed << QByteArray();
        QTest::newRow("game") << QByteArray("game 30") << K::Game << QByteArray("30");
        QTest::newRow("proof") << QByteArray("proof 9a") << K::Proof << QByteArray("9a");
        QTest::newRow("sent") << QByteArray("sent") << K::Sent << QByteArray();
        QTest::newRow("ack") << QByteArray("ack 0") << K::Ack << QByteArray("0");
        QTest::newRow("paced") << QByteArray("paced 18") << K::Paced << QByteArray("18");
        QTest::newRow("bye") << QByteArray("bye") << K::Bye << QByteArray();
        // The argument runs to the end, spaces and all; the end that takes it judges it.
        QTest::newRow("argument with spaces") << QByteArray("proof a b ") << K::Proof << QByteArray("a b ");
        // The space alone decides: "token " is a Token with an empty argument, while "token" two
        // rows below is Unknown.
        QTest::newRow("empty argument") << QByteArray("token ") << K::Token << QByteArray();
        QTest::newRow("nothing") << QByteArray() << K::Unknown << QByteArray();
        QTest::newRow("word without its space") << QByteArray("token") << K::Unknown << QByteArray();
        // Here the space is missing, so the 5 must not be split off as an argument.
        QTest::newRow("word joined to its argument") << QByteArray("ack5") << K::Unknown << QByteArray();
        // Bare words match only as the entire line: neither an argument nor a single trailing
        // space is let through.
        QTest::newRow("bare word with an argument") << QByteArray("resumed 1") << K::Unknown << QByteArray();
        QTest::newRow("bare word with a space") << QByteArray("bye ") << K::Unknown << QByteArray();
        // Words are matched by exact case, and nothing is trimmed from the front of a line, as the
        // next row shows.
        QTest::newRow("capitals") << QByteArray("Sent") << K::Unknown << QByteArray();
        QTest::newRow("leading space") << QByteArray(" sent") << K::Unknown << QByteArray();
        // A reader that compared only the first five letters would take this for a Token; the
        // space has to be part of the match.
        QTest::newRow("a word that starts another") << QByteArray("tokens 1") << K::Unknown << QByteArray();
        QTest::newRow("unknown word") << QByteArray("hello there") << K::Unknown << QByteArray();
    }
    void parse()
    {
        QFETCH(QByteArray, line);
        QFETCH(ChannelLineKind, kind);
        QFETCH(QByteArray, argument);
        const ChannelLine parsed = ParseChannelLine(line);
        QCOMPARE(parsed.kind, kind);
        // Compared for Unknown rows too: a refused line must hand back an empty argument, not its
        // raw text.
        QCOMPARE(parsed.argument, argument);
    }

    // Every kind reads back as written, with its argument or without.
    void writeThenRead_data()
    {
        // Unlike in parse_data(), the full text is a column of its own, so a new kind needs a row
        // here as well as there.
        QTest::addColumn<ChannelLineKind>("kind");
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QByteArray>("text");

        using K = ChannelLineKind;
        QTest::newRow("token") << K::Token << QByteArray("12") << QByteArray("token 12");
        QTest::newRow("secret") << K::Secret << QByteArray("ab") << QByteArray("secret ab");
        QTest::newRow("challenge") << K::Challenge << QByteArray("cd") << QByteArray("challenge cd");
        QTest::newRow("taken") << K::Taken << QByteArray("7") << QByteArray("taken 7");
        QTest::newRow("resumed") << K::Resumed << QByteArray() << QByteArray("resumed");
        QTest::newRow("game") << K::Game << QByteArray("30") << QByteArray("game 30");
        QTest::newRow("proof") << K::Proof << QByteArray("ef") << QByteArray("proof ef");
        QTest::newRow("sent") << K::Sent << QByteArray() << QByteArray("sent");
        QTest::newRow("ack") << K::Ack << QByteArray("99") << QByteArray("ack 99");
        QTest::newRow("paced") << K::Paced << QByteArray("42") << QByteArray("paced 42");
        QTest::newRow("bye") << K::Bye << QByteArray() << QByteArray("bye");
    }
    void writeThenRead()
    {
        QFETCH(ChannelLineKind, kind);
        QFETCH(QByteArray, argument);
        QFETCH(QByteArray, text);
        // The text is checked against a literal before it is read back. A round trip alone would
        // pass if the writer and the reader shared the same wrong word.
        QCOMPARE(ChannelLineText(kind, argument), text);
        const ChannelLine parsed = ParseChannelLine(text);
        QCOMPARE(parsed.kind, kind);
        QCOMPARE(parsed.argument, argument);
    }

    void number_data()
    {
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<quint64>("value");

        // Zero is a real value and must be told apart from a failed read, which also lists 0 in
        // this table.
        QTest::newRow("zero") << QByteArray("0") << true << quint64(0);
        QTest::newRow("count") << QByteArray("123456") << true << quint64(123456);
        // This is 2^64 - 1, the most a quint64 holds. The next row is one more and must give no
        // value, rather than wrap to 0.
        QTest::newRow("largest") << QByteArray("18446744073709551615") << true << quint64(18446744073709551615ULL);
        QTest::newRow("past the largest") << QByteArray("18446744073709551616") << false << quint64(0);
        // An empty argument, as "ack " would carry, is not a count of zero.
        QTest::newRow("empty") << QByteArray() << false << quint64(0);
        QTest::newRow("letters") << QByteArray("12a") << false << quint64(0);
        QTest::newRow("negative") << QByteArray("-1") << false << quint64(0);
        // Only decimal digits count: a conversion that guesses the base from the prefix would read
        // 16 here.
        QTest::newRow("hexadecimal") << QByteArray("0x10") << false << quint64(0);
    }
    void number()
    {
        QFETCH(QByteArray, argument);
        QFETCH(bool, isNumber);
        QFETCH(quint64, value);
        // The line is built directly, without the parser, so a failure here points at Number()
        // itself. The kind is the same for every row.
        const std::optional<quint64> read = ChannelLine {ChannelLineKind::Taken, argument}.Number();
        // An empty optional must not be dereferenced, so the value is compared only when one is
        // expected; this check has already ended the test if it is missing.
        QCOMPARE(read.has_value(), isNumber);
        if (isNumber)
            QCOMPARE(*read, value);
    }
};

// No application object is created, so code under test here cannot count on an event loop.
QTEST_APPLESS_MAIN(ChannelLineTest)
#include "tst_channel_line.moc"
