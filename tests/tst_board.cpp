// SPDX-License-Identifier: MIT
#include "support/TestSupport.h"

#include "platform/Dialogs.h"
#include "platform/Exceptions.h"

#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Drives the board methods of a real TForm1 window directly, with no opponent connected. Captions
// and enabled flags go in through setBoard() or straight into the buttons, a method under test
// runs, and captions() and enabledCells() read the result back as nine-character texts. The tests
// cover both directions between board and code, the clearing and locking of cells, and the verdict
// on a finished or running game, whose notice box BoxWatcher records. Each row builds a window of
// its own, so nothing carries over. Everything rests on cells() giving b1 to b9 in order, as a
// position in a text stands for the button at that place.
QList<QPushButton *> cells(const TForm1 &form)
{
    return {form.b1, form.b2, form.b3, form.b4, form.b5, form.b6, form.b7, form.b8, form.b9};
}

// Sets the board from nine captions ("." for an empty cell, as captions() shows it) and
// nine enabled flags ("1" enabled, "0" disabled, as enabledCells() shows them).
void setBoard(TForm1 &form, const QString &marks, const QString &enabled)
{
    // Both texts must have at least nine characters, since each position is indexed without a
    // check.
    const auto buttons = cells(form);
    for (qsizetype n = 0; n < 9; ++n) {
        buttons[n]->setText(marks[n] == QLatin1Char('.') ? QString() : QString(marks[n]));
        buttons[n]->setEnabled(enabled[n] == QLatin1Char('1'));
    }
}

// The message expected from EConvertError, with no full stop at the end. The text is quoted even
// when it is empty, which gives '' is not a valid integer value.
QString invalidInteger(const QString &text)
{
    return u"'%1' is not a valid integer value"_s.arg(text);
}

} // namespace

class BoardTest : public QObject {
    Q_OBJECT

private slots:
    void buildBoardCode_data()
    {
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("code");

        const QString e;
        const QString x = u"X"_s;
        const QString o = u"O"_s;
        QTest::newRow("empty board") << QStringList{e, e, e, e, e, e, e, e, e} << u"000000000"_s;
        QTest::newRow("O top left, X centre") << QStringList{o, e, e, e, x, e, e, e, e} << u"200010000"_s;
        QTest::newRow("full board") << QStringList{x, o, x, o, x, o, o, x, o} << u"121212212"_s;
        // A caption that is neither empty nor X nor O gets no digit at all, so the code shrinks
        // and later digits move up: X, x, six empty cells and O give eight digits, with the 2 of
        // the ninth cell in eighth place.
        QTest::newRow("lower-case x adds nothing") << QStringList{x, u"x"_s, e, e, e, e, e, e, o} << u"10000002"_s;
        QTest::newRow("lower-case o adds nothing") << QStringList{e, e, e, e, u"o"_s, e, e, e, e} << u"00000000"_s;
        QTest::newRow("other captions add nothing")
            << QStringList{u"0"_s, u"1"_s, u"X "_s, u" "_s, u"XO"_s, x, e, e, e} << u"1000"_s;
    }

    void buildBoardCode()
    {
        QFETCH(QStringList, captions);
        QFETCH(QString, code);
        auto form = makeForm(freePort());
        const auto buttons = cells(*form);
        // Set directly, as setBoard() can put only one character into a cell.
        for (qsizetype n = 0; n < 9; ++n)
            buttons[n]->setText(captions[n]);
        QCOMPARE(form->BuildBoardCode(), code);
    }

    // Each row is a board before, a code, and the board after. A 1 or 2 writes X or O and disables
    // the cell, a 0 enables it and keeps its caption, and 3 to 9 change nothing.
    void applyBoardCode_data()
    {
        QTest::addColumn<QString>("marks");
        QTest::addColumn<QString>("enabled");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("marksAfter");
        QTest::addColumn<QString>("enabledAfter");
        QTest::addColumn<QString>("error"); // empty: no error expected

        const QString ok;
        QTest::newRow("X and O, the rest open")
            << u"........."_s << u"000000000"_s << u"120000000"_s << u"XO......."_s << u"001111111"_s << ok;
        QTest::newRow("opponent's latest mark opens the turn")
            << u"X...O...."_s << u"000000000"_s << u"100020010"_s << u"X...O..X."_s << u"011101101"_s << ok;
        QTest::newRow("marks replace marks")
            << u"XO......."_s << u"111111111"_s << u"210000000"_s << u"OX......."_s << u"001111111"_s << ok;
        QTest::newRow("nine zeros open marked cells")
            << u"XO.X.O..X"_s << u"000000000"_s << u"000000000"_s << u"XO.X.O..X"_s << u"111111111"_s << ok;
        QTest::newRow("digits 3 to 9 leave cells as they are")
            << u"XO.XO.XO."_s << u"101010101"_s << u"345678934"_s << u"XO.XO.XO."_s << u"101010101"_s << ok;
        QTest::newRow("a 9 amid a good code")
            << u"....O...."_s << u"000010000"_s << u"100090002"_s << u"X...O...O"_s << u"011111110"_s << ok;
        // Only nine characters are read, so the letter in tenth place raises no error.
        QTest::newRow("longer than nine")
            << u"........."_s << u"000000000"_s << u"120000000a12"_s << u"XO......."_s << u"001111111"_s << ok;
        // The first eight cells are already changed when the ninth finds no character and fails
        // with an empty text; cell 9 stays disabled as it was.
        QTest::newRow("eight characters")
            << u"........."_s << u"000000000"_s << u"12000001"_s << u"XO.....X."_s << u"001111100"_s
            << invalidInteger(u""_s);
        // Cells 1 to 3 take 1, 2 and 0, then the letter stops the work, so the 12 behind it never
        // reaches cells 5 and 6.
        QTest::newRow("letter at position 4")
            << u"........."_s << u"000000000"_s << u"120a12000"_s << u"XO......."_s << u"001000000"_s
            << invalidInteger(u"a"_s);
        QTest::newRow("empty code")
            << u"X...O...."_s << u"010101010"_s << u""_s << u"X...O...."_s << u"010101010"_s << invalidInteger(u""_s);
        QTest::newRow("blank at position 9")
            << u"........."_s << u"000000000"_s << u"00000000 "_s << u"........."_s << u"111111110"_s
            << invalidInteger(u" "_s);
        QTest::newRow("sign at position 2")
            << u"........."_s << u"000000000"_s << u"2-0000000"_s << u"O........"_s << u"000000000"_s
            << invalidInteger(u"-"_s);
    }

    void applyBoardCode()
    {
        QFETCH(QString, marks);
        QFETCH(QString, enabled);
        QFETCH(QString, code);
        QFETCH(QString, marksAfter);
        QFETCH(QString, enabledAfter);
        QFETCH(QString, error);

        auto form = makeForm(freePort());
        setBoard(*form, marks, enabled);
        // Stays empty when nothing is thrown, which is what the rows without an expected error
        // compare with.
        QString raised;
        try {
            form->ApplyBoardCode(code);
        } catch (const EConvertError &e) {
            raised = e.Message();
        }
        QCOMPARE(raised, error);
        // Checked after an error as well, since the cells before the bad character keep their new
        // state.
        QCOMPARE(captions(*form), marksAfter);
        QCOMPARE(enabledCells(*form), enabledAfter);
    }

    void clearBoardKeepsEnabledStates()
    {
        auto form = makeForm(freePort());
        // Mixed flags show up a ClearBoard() that enabled or disabled cells along the way.
        setBoard(*form, u"XOX.O.X.O"_s, u"110010011"_s);
        form->ClearBoard();
        QCOMPARE(captions(*form), u"........."_s);
        QCOMPARE(enabledCells(*form), u"110010011"_s);
        QCOMPARE(form->BuildBoardCode(), u"000000000"_s);
    }

    void setBoardEnabledKeepsCaptions_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("enable") << true;
        QTest::newRow("disable") << false;
    }

    void setBoardEnabledKeepsCaptions()
    {
        QFETCH(bool, enabled);
        auto form = makeForm(freePort());
        setBoard(*form, u"XOX.O.X.O"_s, u"110010011"_s);
        form->SetBoardEnabled(enabled);
        QCOMPARE(captions(*form), u"XOX.O.X.O"_s);
        QCOMPARE(enabledCells(*form), enabled ? u"111111111"_s : u"000000000"_s);
    }

    // The result is the message to send to the opponent: 3$1 for a win of the local player, 3$0
    // for a draw, and 1$ with the unchanged code while the game goes on.
    void evaluateBoard_data()
    {
        QTest::addColumn<int>("role"); // the value of isServer
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("notice"); // empty: no box expected
        QTest::addColumn<QString>("result");

        const QString win = u"Wygrałes!!!"_s;
        const QString draw = u"Remis!!!"_s;
        const QString none;
        // host: isServer 1, digit 1 ("X"); guest: any other isServer, digit 2 ("O").
        QTest::newRow("host wins top row") << 1 << u"111220000"_s << win << u"3$1"_s;
        // Only the player's own digit counts: the row of 1s that wins for the host means nothing
        // to the guest.
        QTest::newRow("guest goes on, same board") << 0 << u"111220000"_s << none << u"1$111220000"_s;
        QTest::newRow("host wins bottom row") << 1 << u"220000111"_s << win << u"3$1"_s;
        QTest::newRow("guest wins left column") << 0 << u"211210200"_s << win << u"3$1"_s;
        QTest::newRow("guest wins middle column") << 0 << u"121020120"_s << win << u"3$1"_s;
        QTest::newRow("host wins right column") << 1 << u"201021001"_s << win << u"3$1"_s;
        QTest::newRow("host wins falling diagonal") << 1 << u"122010001"_s << win << u"3$1"_s;
        QTest::newRow("guest wins rising diagonal") << 0 << u"112120200"_s << win << u"3$1"_s;
        QTest::newRow("host goes on, two in several lines") << 1 << u"110110002"_s << none << u"1$110110002"_s;
        QTest::newRow("guest goes on, empty board") << 0 << u"000000000"_s << none << u"1$000000000"_s;
        QTest::newRow("host draws") << 1 << u"121121212"_s << draw << u"3$0"_s;
        QTest::newRow("guest draws") << 0 << u"121121212"_s << draw << u"3$0"_s;
        // The board is full, yet the falling diagonal of cells 1, 5 and 9 holds three 1s, so a win
        // has to take precedence over a draw.
        QTest::newRow("host wins with the last cell") << 1 << u"122211121"_s << win << u"3$1"_s;
        QTest::newRow("guest wins with the last cell") << 0 << u"211121122"_s << win << u"3$1"_s;
        // The top row and the falling diagonal are both complete, but only one notice may appear.
        QTest::newRow("host wins two lines at once") << 1 << u"111212201"_s << win << u"3$1"_s;
        QTest::newRow("guest wins three lines at once") << 0 << u"222121212"_s << win << u"3$1"_s;
        QTest::newRow("host: guest's line goes on") << 1 << u"222110100"_s << none << u"1$222110100"_s;
        QTest::newRow("guest: host's line goes on") << 0 << u"111220200"_s << none << u"1$111220200"_s;
        // The guest's top row is ignored here too; with no empty cell and no line of 1s, the host
        // sees a draw.
        QTest::newRow("host: guest's line on a full board draws") << 1 << u"222112121"_s << draw << u"3$0"_s;
        QTest::newRow("role flag 2 is not the host") << 2 << u"211210200"_s << win << u"3$1"_s;
    }

    void evaluateBoard()
    {
        QFETCH(int, role);
        QFETCH(QString, code);
        QFETCH(QString, notice);
        QFETCH(QString, result);

        BoxWatcher boxes;
        auto form = makeForm(freePort());
        form->isServer = static_cast<unsigned char>(role);
        QString marks;
        for (const QChar digit : code)
            marks += digit == u'1' ? u'X' : digit == u'2' ? u'O' : u'.';
        // Some cells left enabled, to see that a game going on leaves them alone.
        setBoard(*form, marks, u"100000001"_s);

        QCOMPARE(form->EvaluateBoard(code), result);
        if (notice.isEmpty()) {
            QVERIFY(boxes.boxes().isEmpty());
            QCOMPARE(captions(*form), marks);
            QCOMPARE(enabledCells(*form), u"100000001"_s);
        } else {
            // Exactly one box, with the application's title and no icon, and after it an empty,
            // locked board.
            QCOMPARE(boxes.texts(), QStringList{notice});
            QCOMPARE(boxes.boxes().constFirst().title, ApplicationTitle());
            QCOMPARE(boxes.boxes().constFirst().icon, QMessageBox::NoIcon);
            QCOMPARE(captions(*form), u"........."_s);
            QCOMPARE(enabledCells(*form), u"000000000"_s);
        }
    }

    // The notice comes first; the board is cleared and locked only once it is dismissed.
    void boardEndsAfterTheNotice()
    {
        BoxWatcher boxes;
        auto form = makeForm(freePort());
        form->isServer = 1;
        setBoard(*form, u"XXXOO...."_s, u"000001111"_s);

        QString marksWhileOpen;
        QString enabledWhileOpen;
        // Set before the call, because EvaluateBoard() returns only after the box has been closed,
        // when the board is already cleared.
        boxes.whenBoxOpens([&] {
            marksWhileOpen = captions(*form);
            enabledWhileOpen = enabledCells(*form);
        });
        QCOMPARE(form->EvaluateBoard(u"111220000"_s), u"3$1"_s);
        QCOMPARE(marksWhileOpen, u"XXXOO...."_s);
        QCOMPARE(enabledWhileOpen, u"000001111"_s);
        QCOMPARE(captions(*form), u"........."_s);
        QCOMPARE(enabledCells(*form), u"000000000"_s);
    }

    void evaluateMalformedCode_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("error");

        // Cells 3, 5 and 7 already form a line for the host, yet the missing ninth character still
        // raises the error: the code has to be converted to its end before a win is announced.
        QTest::newRow("eight characters") << 1 << u"12121212"_s << invalidInteger(u""_s);
        QTest::newRow("empty") << 0 << u""_s << invalidInteger(u""_s);
        QTest::newRow("letter after a complete line") << 1 << u"1112a0000"_s << invalidInteger(u"a"_s);
        QTest::newRow("letter on a full board") << 0 << u"12121212x"_s << invalidInteger(u"x"_s);
        QTest::newRow("blank in a line of the guest") << 0 << u"222 00000"_s << invalidInteger(u" "_s);
    }

    void evaluateMalformedCode()
    {
        QFETCH(int, role);
        QFETCH(QString, code);
        QFETCH(QString, error);

        BoxWatcher boxes;
        auto form = makeForm(freePort());
        form->isServer = static_cast<unsigned char>(role);
        setBoard(*form, u"XXXOO...."_s, u"000000000"_s);
        QString raised;
        try {
            form->EvaluateBoard(code);
        } catch (const EConvertError &e) {
            raised = e.Message();
        }
        QCOMPARE(raised, error);
        // Gives a box that opens late, from the event loop, time to show up before the watcher is
        // asked.
        QTest::qWait(50);
        QVERIFY(boxes.boxes().isEmpty());
        QCOMPARE(captions(*form), u"XXXOO...."_s);
    }
};

QTEST_MAIN(BoardTest)
#include "tst_board.moc"
