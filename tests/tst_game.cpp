// SPDX-License-Identifier: MIT
#include "support/TestSupport.h"

#include "platform/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QTest>

namespace {

// Cells are numbered row by row from 1, so 5 is the centre, b5. n must lie in 1 to 9: nothing
// checks it, and 0 would become a huge index once cast to size_t.
QPushButton *cell(TForm1 &form, int n)
{
    return std::array {form.b1, form.b2, form.b3, form.b4, form.b5, form.b6, form.b7, form.b8, form.b9}[size_t(n - 1)];
}

} // namespace

// Two copies of the program, host and guest, in one process, played through their widgets.
class GameTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TForm1> host;
    std::unique_ptr<TForm1> guest;

private slots:
    // Runs before each test and each data row, so every one starts from a fresh, connected pair
    // with the host to move. A failed wait here returns early, and Qt Test then skips the test
    // body.
    void init()
    {
        const quint16 port = freePort();
        host = makeForm(port);
        guest = makeForm(port);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        // The connection is made through the event loop, so both ends have to be awaited. The
        // host's open board and the guest's usable Edit1 show that each side has noticed the
        // other.
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*host), QStringLiteral("111111111"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(guest->Edit1->isEnabled(), kTimeout);
    }

    // Runs after each data row too, even when a check has failed and returned early, so no form
    // lives on into the next game.
    void cleanup()
    {
        guest.reset();
        host.reset();
    }

    // The length of a move list settles who moves last: five or nine moves end with the host, six
    // with the guest. In the first row the host takes 1, 2 and 3 while the guest holds 4 and 5.
    void wholeGame_data()
    {
        QTest::addColumn<QList<int>>("moves"); // cells, host first, then taking turns
        QTest::addColumn<QStringList>("boxes"); // in the order they opened
        QTest::addColumn<QByteArray>("lastMover");

        QTest::newRow("host wins a row") << QList<int> {1, 4, 2, 5, 3}
                                         << QStringList {QStringLiteral("Wygrałes!!!"), QStringLiteral("Przegrałes!!!")}
                                         << QByteArray("host");
        QTest::newRow("guest wins a row") << QList<int> {1, 4, 2, 5, 9, 6}
                                          << QStringList {QStringLiteral("Wygrałes!!!"), QStringLiteral("Przegrałes!!!")}
                                          << QByteArray("guest");
        QTest::newRow("guest wins a diagonal") << QList<int> {2, 3, 4, 5, 9, 7}
                                               << QStringList {QStringLiteral("Wygrałes!!!"), QStringLiteral("Przegrałes!!!")}
                                               << QByteArray("guest");
        // Fills the board as XOX, XOO, OXX, which has no three alike in a line. Both sides then
        // get the same text.
        QTest::newRow("draw") << QList<int> {1, 2, 3, 5, 4, 7, 8, 6, 9}
                              << QStringList {QStringLiteral("Remis!!!"), QStringLiteral("Remis!!!")}
                              << QByteArray("host");
        // The ninth move fills the board and also completes the column 1, 4, 7, so a finished line
        // must take precedence over a full board.
        QTest::newRow("host wins with the last cell")
            << QList<int> {1, 2, 3, 5, 4, 6, 8, 9, 7}
            << QStringList {QStringLiteral("Wygrałes!!!"), QStringLiteral("Przegrałes!!!")} << QByteArray("host");
    }

    void wholeGame()
    {
        QFETCH(QList<int>, moves);
        QFETCH(QStringList, boxes);
        QFETCH(QByteArray, lastMover);

        BoxWatcher watcher;
        TForm1 *mover = nullptr;
        for (qsizetype i = 0; i < moves.size(); ++i) {
            mover = (i % 2 == 0 ? host : guest).get();
            QPushButton *target = cell(*mover, moves[i]);
            // The previous move reaches this side over the socket, so the cell opens some time
            // after the other side's click. A click sent earlier would hit a disabled button and
            // be lost.
            QTRY_VERIFY_WITH_TIMEOUT(target->isEnabled(), kTimeout);
            QTest::mouseClick(target, Qt::LeftButton);
            // No waiting here: the status line and the lock must be in place by the time the click
            // returns, even for the move that ends the game.
            QCOMPARE(lines(mover->Memo1).last(), QStringLiteral("Trwa Tura Przeciwnika..."));
            QCOMPARE(enabledCells(*mover), QStringLiteral("000000000"));
        }
        // Checks the table itself: with five moves the last i is 4, which is even, so mover must
        // be the host.
        QCOMPARE(mover, (lastMover == "host" ? host : guest).get());

        QTRY_COMPARE_WITH_TIMEOUT(watcher.texts(), boxes, kTimeout);
        for (const TForm1 *form : {host.get(), guest.get()}) {
            QTRY_COMPARE_WITH_TIMEOUT(captions(*form), QStringLiteral("........."), kTimeout);
            QCOMPARE(enabledCells(*form), QStringLiteral("000000000"));
        }
        // The mover's last status line stays its own move; the opponent writes nothing for a result.
        QCOMPARE(lines(mover->Memo1).last(), QStringLiteral("Trwa Tura Przeciwnika..."));
        // The other side's line dates from its own previous move; in the first row that is the
        // guest's click on 5. This holds because each row gives both sides at least two moves.
        const TForm1 *other = mover == host.get() ? guest.get() : host.get();
        QCOMPARE(lines(other->Memo1).last(), QStringLiteral("Trwa Tura Przeciwnika..."));
        for (const SeenBox &box : watcher.boxes()) {
            QCOMPARE(box.title, ApplicationTitle());
            QCOMPARE(box.icon, QMessageBox::NoIcon);
        }
    }

    // Each move shows on the other board at once and opens exactly its empty cells.
    void movesCrossOver()
    {
        QTest::mouseClick(host->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("....X...."), kTimeout);
        // Only position 5 is 0, the cell just taken. After the guest's answer in cell 1, the
        // host's string below has 0 at positions 1 and 5.
        QCOMPARE(enabledCells(*guest), QStringLiteral("111101111"));
        QCOMPARE(lines(guest->Memo1).last(), QStringLiteral("Trwa Twoja Tura..."));
        QTest::mouseClick(guest->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*host), QStringLiteral("O...X...."), kTimeout);
        QCOMPARE(enabledCells(*host), QStringLiteral("011101111"));
        QCOMPARE(enabledCells(*guest), QStringLiteral("000000000"));
    }

    // The board locks before the click handler returns, so a second quick click does nothing.
    void secondQuickClickIgnored()
    {
        QTest::mouseClick(host->b1, Qt::LeftButton);
        QTest::mouseClick(host->b2, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("X........"), kTimeout);
        QCOMPARE(captions(*host), QStringLiteral("X........"));
    }

    // The board can be played from the keyboard: Tab to a cell, Space to mark it.
    void keyboardPlay()
    {
        host->activateWindow();
        // Keyboard focus takes effect only in the active window, so activation must be complete
        // before the focus is set and checked.
        QVERIFY(QTest::qWaitForWindowActive(host.get(), kTimeout));
        host->b1->setFocus();
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), host->b1, kTimeout);
        QTest::keyClick(host->b1, Qt::Key_Tab);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), host->b2, kTimeout);
        QTest::keyClick(host->b2, Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral(".X......."), kTimeout);
        QCOMPARE(enabledCells(*host), QStringLiteral("000000000"));
    }

    // Renders a game in progress, host on the left and guest on the right, to game.png in
    // the artifacts folder (the README shows it).
    void pictureOfAGame()
    {
        // The moves 5, 1 and 9 alternate between the sides and give "O...X...X". Each waits for
        // its cell, as the move before it has to cross the socket first.
        for (const auto &[form, n] : {std::pair {host.get(), 5}, std::pair {guest.get(), 1}, std::pair {host.get(), 9}}) {
            QTRY_VERIFY_WITH_TIMEOUT(cell(*form, n)->isEnabled(), kTimeout);
            QTest::mouseClick(cell(*form, n), Qt::LeftButton);
        }
        typeText(guest->Edit1, QStringLiteral("Dobry ruch!"));
        QTest::mouseClick(guest->bSendText, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("O...X...X"), kTimeout);
        // The picture has to show the chat line on the host's side as well, so it must have
        // arrived before the grab.
        QTRY_VERIFY_WITH_TIMEOUT(!host->Memo2->toPlainText().isEmpty(), kTimeout);

        const QPixmap left = host->grab();
        const QPixmap right = guest->grab();
        QPixmap both(left.width() + right.width() + 16, qMax(left.height(), right.height()));
        both.fill(Qt::darkGray);
        QPainter painter(&both);
        painter.drawPixmap(0, 0, left);
        painter.drawPixmap(left.width() + 16, 0, right);
        painter.end();
        const QDir folder(qEnvironmentVariable("ZENKARO_ARTIFACTS", QDir::tempPath()));
        QVERIFY(folder.mkpath(QStringLiteral(".")));
        QVERIFY(both.save(folder.filePath(QStringLiteral("game.png"))));
    }

    // Chat lines read the same on both sides, signed with the writer's name.
    void chatBothWays()
    {
        // The Polish letters check that text outside ASCII survives the trip in both directions.
        typeText(host->Edit1, QStringLiteral("Cześć, zagramy?"));
        QTest::mouseClick(host->bSendText, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(lines(guest->Memo2), QStringList {QStringLiteral("Gracz1: Cześć, zagramy?")}, kTimeout);
        typeText(guest->Edit1, QStringLiteral("Jasne! Żółw"));
        QTest::mouseClick(guest->bSendText, Qt::LeftButton);
        const QStringList both {QStringLiteral("Gracz1: Cześć, zagramy?"), QStringLiteral("Gracz2: Jasne! Żółw")};
        QTRY_COMPARE_WITH_TIMEOUT(lines(host->Memo2), both, kTimeout);
        QCOMPARE(lines(guest->Memo2), both);
        // Chat does not touch the turn.
        QCOMPARE(enabledCells(*host), QStringLiteral("111111111"));
        QCOMPARE(enabledCells(*guest), QStringLiteral("000000000"));
    }
};

QTEST_MAIN(GameTest)
#include "tst_game.moc"
