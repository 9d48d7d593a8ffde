// SPDX-License-Identifier: MIT
// The rules without a window: board codes from captions and the judgement of a board.

#include "game/Players.h"
#include "game/Rules.h"
#include "platform/Exceptions.h"

#include <QTest>

// Checks the pure game rules with table-driven Qt tests: turning nine captions into a board code,
// judging such a code for one player, refusing malformed codes, and telling the two players apart.
// Each test that has a function of the same name ending in _data runs once per row of it, and
// QFETCH picks the row's values by column name, so names and types must match on both sides. The
// rows share no state, so their order does not matter. Outcome is registered as a metatype here
// because addColumn and QFETCH carry it through Qt's type system.
Q_DECLARE_METATYPE(Outcome)

namespace {

// Reads exactly nine characters without checking the length, so a shorter text would be read past
// its end. A dot becomes an empty caption, any other character a caption of that one character.
std::array<QString, 9> captionsOf(const char *marks)
{
    std::array<QString, 9> captions;
    for (size_t n = 0; n < captions.size(); ++n)
        captions[n] = marks[n] == '.' ? QString() : QString(QLatin1Char(marks[n]));
    return captions;
}

} // namespace

class RulesTest : public QObject {
    Q_OBJECT

private slots:
    void boardCode_data()
    {
        // The lower-case row expects eight digits, not nine: its first cell contributes no digit,
        // not even a 0, so the rest moves one place left.
        QTest::addColumn<QString>("marks"); // one character a cell, "." for an empty one
        QTest::addColumn<QString>("code");
        QTest::newRow("empty") << QStringLiteral(".........") << QStringLiteral("000000000");
        QTest::newRow("X centre, O top left") << QStringLiteral("O...X....") << QStringLiteral("200010000");
        QTest::newRow("full") << QStringLiteral("XOXOXOOXO") << QStringLiteral("121212212");
        QTest::newRow("lower-case x adds nothing") << QStringLiteral("x...X....") << QStringLiteral("00010000");
    }

    // The bytes behind qPrintable live until the end of the whole statement, long enough for
    // captionsOf to copy them.
    void boardCode()
    {
        QFETCH(QString, marks);
        QFETCH(QString, code);
        QCOMPARE(BoardCodeOf(captionsOf(qPrintable(marks))), code);
    }

    void judge_data()
    {
        // Cells are numbered 1 to 9 row by row. In 111210201 player 1 holds both 123 and 159, and
        // 123 is expected.
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("player");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("line"); // the complete line's cells, "" for none
        QTest::newRow("host wins the top row") << QStringLiteral("111220000") << 1 << Outcome::Won << QStringLiteral("123");
        QTest::newRow("guest: same board goes on") << QStringLiteral("111220000") << 2 << Outcome::Playing << QString();
        QTest::newRow("each line wins") << QStringLiteral("000111000") << 1 << Outcome::Won << QStringLiteral("456");
        QTest::newRow("bottom row") << QStringLiteral("000000222") << 2 << Outcome::Won << QStringLiteral("789");
        QTest::newRow("left column") << QStringLiteral("100100100") << 1 << Outcome::Won << QStringLiteral("147");
        QTest::newRow("middle column") << QStringLiteral("020020020") << 2 << Outcome::Won << QStringLiteral("258");
        QTest::newRow("right column") << QStringLiteral("001001001") << 1 << Outcome::Won << QStringLiteral("369");
        QTest::newRow("diagonal") << QStringLiteral("100010001") << 1 << Outcome::Won << QStringLiteral("159");
        QTest::newRow("anti-diagonal") << QStringLiteral("002020200") << 2 << Outcome::Won << QStringLiteral("357");
        QTest::newRow("last cell wins, not a draw") << QStringLiteral("112221111") << 1 << Outcome::Won << QStringLiteral("789");
        QTest::newRow("two lines at once: the first examined") << QStringLiteral("111210201") << 1 << Outcome::Won
                                                               << QStringLiteral("123");
        // No 0 is left and player 1 has no line, which makes a draw; a full board with a line is
        // still a win.
        QTest::newRow("full without a line") << QStringLiteral("121121212") << 1 << Outcome::Drawn << QString();
        QTest::newRow("opponent's line does not count") << QStringLiteral("222110100") << 1 << Outcome::Playing << QString();
        QTest::newRow("three but not in a line") << QStringLiteral("110100000") << 1 << Outcome::Playing << QString();
    }

    void judge()
    {
        QFETCH(QString, code);
        QFETCH(int, player);
        QFETCH(Outcome, outcome);
        QFETCH(QString, line);
        QCOMPARE(JudgeBoardCode(code, player), outcome);
        QString cells;
        if (const auto complete = CompleteLine(code, player))
            for (const int cell : *complete)
                cells += QString::number(cell);
        // Without a complete line nothing is appended, and QString treats the null text as equal
        // to an empty one.
        QCOMPARE(cells, line);
    }

    // Every cell is read: a bad one fails even behind a complete line.
    void badCodes_data()
    {
        // The short code has only eight digits, so the ninth cell is converted from an empty text,
        // hence the '' in its message.
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("letter") << QStringLiteral("111a00000") << QStringLiteral("'a' is not a valid integer value");
        QTest::newRow("short") << QStringLiteral("11100000") << QStringLiteral("'' is not a valid integer value");
    }

    void badCodes()
    {
        QFETCH(QString, code);
        QFETCH(QString, message);
        try {
            JudgeBoardCode(code, 1);
            QFAIL("no conversion error");
        } catch (const EConvertError &error) {
            QCOMPARE(error.Message(), message);
        }
    }

    void players()
    {
        QCOMPARE(LocalPlayer(1).name, QStringLiteral("Gracz1"));
        QCOMPARE(LocalPlayer(1).mark, QStringLiteral("X"));
        QCOMPARE(OpponentOf(1).name, QStringLiteral("Gracz2"));
        // Only 1 means the host.
        for (const unsigned char flag : {0, 2, 255}) {
            QCOMPARE(LocalPlayer(flag).mark, QStringLiteral("O"));
            QCOMPARE(OpponentOf(flag).digit, 1);
        }
    }
};

// Runs on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(RulesTest)
#include "tst_rules.moc"
