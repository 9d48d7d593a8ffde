// SPDX-License-Identifier: MIT
#include "support/TestSupport.h"

#include "app/Options.h"
#include "app/StartUp.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"
#include "platform/Exceptions.h"
#include "platform/Guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <csignal>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// What a user sees of the notice box while it is open.
struct OpenBox {
    // Stays false if no box ever opened, which the default values of the other fields could not
    // tell apart from a plain box.
    bool seen = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool hasIconPixmap = false;
    QStringList buttons;
    // The default button is the one Enter presses, the escape button the one Esc presses. OK has
    // to be both for either key to close the box.
    bool okIsDefault = false;
    bool okIsEscape = false;
};

} // namespace

// Boxes are modal, so a call that opens one returns only after it closes. Whatever a test does to
// an open box therefore runs in a callback or timer set up before that call, and its findings go
// into locals that are checked afterwards.
class GuardTest : public QObject {
    Q_OBJECT

private slots:
    // The rows pin down one rule: a full stop is added when the last character sorts after "."
    // (0x2E). "!" (0x21), "'" (0x27), ")" (0x29) and a blank (0x20) come before it and stay as
    // they are, while digits and letters come after it.
    void errorBoxText_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");

        QTest::newRow("exclamation mark") << u"Koniec!"_s << u"Koniec!"_s;
        QTest::newRow("closing parenthesis") << u"List index out of bounds (0)"_s << u"List index out of bounds (0)"_s;
        QTest::newRow("parenthesis alone") << u"(0)"_s << u"(0)"_s;
        QTest::newRow("trailing blank") << u"Błąd "_s << u"Błąd "_s;
        QTest::newRow("full stop") << u"Koniec."_s << u"Koniec."_s;
        QTest::newRow("letter") << u"'a' is not a valid integer value"_s << u"'a' is not a valid integer value."_s;
        QTest::newRow("Polish letter") << u"Błąd gniazda sieciowego"_s << u"Błąd gniazda sieciowego."_s;
        QTest::newRow("digit") << u"Nr 10061"_s << u"Nr 10061."_s;
        QTest::newRow("quote") << u"''"_s << u"''"_s;
        // The hyphen (0x2D) and the slash (0x2F) are the direct neighbours of the full stop, so
        // these two rows catch a comparison that is off by one.
        QTest::newRow("hyphen") << u"a-"_s << u"a-"_s;
        QTest::newRow("slash") << u"a/"_s << u"a/."_s;
        // There is no last character to look at, and no full stop may appear on its own.
        QTest::newRow("empty") << u""_s << u""_s;
    }

    void errorBoxText()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        QCOMPARE(ErrorBoxText(message), shown);
    }

    // The title is the file name up to its first dot, with the first character kept and the others
    // in lower case. "ZENKARO.TEST.bin" is cut to "ZENKARO" and becomes "Zenkaro".
    void applicationTitle_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("title");

        QTest::newRow("plain") << u"zenkaro"_s << u"zenkaro"_s;
        QTest::newRow("capital") << u"Zenkaro"_s << u"Zenkaro"_s;
        QTest::newRow("extension") << u"Zenkaro.exe"_s << u"Zenkaro"_s;
        QTest::newRow("upper case, two dots") << u"ZENKARO.TEST.bin"_s << u"Zenkaro"_s;
        // The first character is not raised to a capital: "z" stays, and only "ENKARO" changes.
        QTest::newRow("first stays as it is") << u"zENKARO"_s << u"zenkaro"_s;
        QTest::newRow("test program") << u"tst_guard"_s << u"tst_guard"_s;
        // Lower case has to work beyond ASCII: "Ł" is kept as the first character and "ÓDŹ"
        // becomes "ódź".
        QTest::newRow("Polish letters") << u"ŁÓDŹ.exe"_s << u"Łódź"_s;
        // The first dot is the first character, so nothing is left before it and the title is
        // empty.
        QTest::newRow("leading dot") << u".zenkaro"_s << u""_s;
        QTest::newRow("trailing dot") << u"GRA."_s << u"Gra"_s;
        QTest::newRow("one character") << u"Z"_s << u"Z"_s;
        QTest::newRow("empty") << u""_s << u""_s;
    }

    void applicationTitle()
    {
        QFETCH(QString, fileName);
        QFETCH(QString, title);
        QCOMPARE(ApplicationTitleFor(fileName), title);
    }

    void applicationTitleOfThisProgram()
    {
        // Run from its build folder as "tst_guard": nothing to cut, first letter as it is.
        QCOMPARE(ApplicationTitle(), u"tst_guard"_s);
    }

    // Only the ten single ASCII digits convert here. As none of them is negative, -1 is free to
    // mark the rows that must throw.
    void strToInt_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value"); // -1: the conversion fails

        for (int digit = 0; digit <= 9; ++digit)
            QTest::addRow("%d", digit) << QString::number(digit) << digit;
        QTest::newRow("empty") << u""_s << -1;
        QTest::newRow("letter") << u"a"_s << -1;
        QTest::newRow("capital X") << u"X"_s << -1;
        QTest::newRow("blank") << u" "_s << -1;
        QTest::newRow("minus") << u"-"_s << -1;
        QTest::newRow("plus") << u"+"_s << -1;
        QTest::newRow("full stop") << u"."_s << -1;
        // QChar::isDigit() accepts this character, and its digit value is 3. A conversion built on
        // that would return 3 instead of failing.
        QTest::newRow("Arabic-Indic digit") << u"\u0663"_s << -1;
    }

    void strToInt()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        if (value >= 0) {
            QCOMPARE(StrToInt(text), value);
            // Rows with a value end here; the rest of the function is for texts that must throw.
            return;
        }
        try {
            StrToInt(text);
            // Reached only when StrToInt() returned normally, as a throw jumps over it to the
            // handler.
            QFAIL("no conversion error");
        } catch (const EConvertError &e) {
            // The exception's own message has no full stop at its end. ErrorBoxText() adds that
            // when the message is shown, as the rows of errorBox() expect.
            QCOMPARE(e.Message(), u"'%1' is not a valid integer value"_s.arg(text));
        }
    }

    void errorBox_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << u"'a' is not a valid integer value"_s << u"'a' is not a valid integer value."_s;
        QTest::newRow("exclamation mark") << u"Uwaga!"_s << u"Uwaga!"_s;
    }

    void errorBox()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        BoxWatcher boxes;
        ShowErrorBox(message);
        // Compared without waiting: the box must have opened and been recorded by the time
        // ShowErrorBox() returns.
        QCOMPARE(boxes.boxes().size(), 1);
        const SeenBox box = boxes.boxes().constFirst();
        QCOMPARE(box.title, ApplicationTitle());
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.text, shown);
    }

    void noticeBox_data()
    {
        QTest::addColumn<QString>("dismissal");
        QTest::newRow("Esc") << u"escape"_s;
        QTest::newRow("Enter") << u"enter"_s;
        QTest::newRow("click on OK") << u"click"_s;
    }

    // The notice box as the user sees it, and that the call returns only once it is
    // dismissed.
    void noticeBox()
    {
        QFETCH(QString, dismissal);
        BoxWatcher boxes;
        // The box is held open so that the key or click in the callback below is what closes it.
        // The check of forcedClosures() after the call shows whether that worked.
        boxes.setHold(true);
        // Filled while the box is open, since the box can no longer be asked once ShowMessage()
        // has returned.
        OpenBox open;
        boxes.whenBoxOpens([&] {
            QMessageBox *box = boxes.openBox();
            open.seen = true;
            open.title = box->windowTitle();
            open.text = box->text();
            open.icon = box->icon();
            open.hasIconPixmap = !box->iconPixmap().isNull();
            for (const QAbstractButton *button : box->buttons())
                open.buttons << button->text();
            // value(0) gives null for a box without buttons, hence the "ok &&" tests below. The
            // test then fails on its checks instead of crashing here.
            QAbstractButton *ok = box->buttons().value(0);
            open.okIsDefault = ok && box->defaultButton() == ok;
            open.okIsEscape = ok && box->escapeButton() == ok;
            // The dismissal comes last in the callback, after everything about the box has been
            // copied.
            if (dismissal == u"escape"_s)
                QTest::keyClick(box, Qt::Key_Escape);
            else if (dismissal == u"enter"_s)
                QTest::keyClick(box, Qt::Key_Return);
            else if (ok)
                QTest::mouseClick(ok, Qt::LeftButton);
        });
        ShowMessage(u"Wygrałes!!!"_s);
        // Had the box ignored the user's key or click, it would have been closed by force.
        // ShowMessage() would then return all the same, so its return alone proves nothing.
        const bool closedByUser = boxes.forcedClosures() == 0;
        QVERIFY(closedByUser);
        QVERIFY(open.seen);
        QCOMPARE(open.title, ApplicationTitle());
        QCOMPARE(open.text, u"Wygrałes!!!"_s);
        QCOMPARE(open.icon, QMessageBox::NoIcon);
        // QMessageBox reports NoIcon for a box with a custom picture too, so the pixmap is checked
        // separately.
        QVERIFY(!open.hasIconPixmap);
        QCOMPARE(open.buttons, QStringList{u"OK"_s});
        QVERIFY(open.okIsDefault);
        QVERIFY(open.okIsEscape);
        QVERIFY(!boxes.boxIsOpen());
    }

    // A timer stands in for a socket notification: it is handled while the notice box is
    // open, before the user dismisses it.
    void eventsRunWhileNoticeIsOpen()
    {
        BoxWatcher boxes;
        boxes.setHold(true);
        // The new form's log already holds its welcome line, so the line added by the timer is the
        // second one.
        auto form = makeForm(freePort());
        bool boxOpenWhenFired = false;
        bool firedBeforeReturn = false;
        bool returned = false;
        QTimer socketEvent;
        socketEvent.setSingleShot(true);
        socketEvent.setInterval(30);
        // The handler captures "returned" by reference and so reads its value at the moment it
        // fires: still false while ShowMessage() is waiting.
        connect(&socketEvent, &QTimer::timeout, this, [&] {
            boxOpenWhenFired = boxes.boxIsOpen();
            firedBeforeReturn = !returned;
            form->AppendStatus(u"Gracz2 dołączył się do gry!"_s);
        });
        // Waiting here for two lines in the log lets events run with the box still open. The box
        // is dismissed only after the second line has come.
        boxes.whenBoxOpens([&] {
            // The user waits; the event arrives meanwhile.
            const bool arrived = QTest::qWaitFor([&] { return lines(form->Memo1).size() == 2; }, kTimeout);
            // In a callback, QVERIFY leaves only the callback. The test itself goes on, so the
            // results are checked again after ShowMessage().
            QVERIFY(arrived);
            QVERIFY(boxes.boxIsOpen());
            QVERIFY(boxes.dismissOpenBox());
        });
        // A timer fires only from an event loop, and between here and the checks only the box's
        // own loop and the wait inside it run.
        socketEvent.start();
        ShowMessage(u"Remis!!!"_s);
        returned = true;
        const bool closedByUser = boxes.forcedClosures() == 0;
        QVERIFY(closedByUser);
        QVERIFY(returned);
        QVERIFY(boxOpenWhenFired);
        QVERIFY(firedBeforeReturn);
        QCOMPARE(lines(form->Memo1),
                 (QStringList{u"Witamy w grze Zenkaro!"_s, u"Gracz2 dołączył się do gry!"_s}));
        QCOMPARE(boxes.texts(), QStringList{u"Remis!!!"_s});
    }

    // A host without an opponent: the move is placed, then sending it fails. What was
    // done before the failure stays, the error box shows it, and the next click is
    // handled the same way.
    void handlerThrowsHalfWay()
    {
        BoxWatcher boxes;
        auto form = makeForm(freePort());
        // The form is made to act as the host without any player connected, so the send asks for
        // entry 0 of an empty list. That is the "(0)" in the error text.
        form->isServer = 1;
        form->SetBoardEnabled(true);

        QTest::mouseClick(form->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 1, kTimeout);
        // The box is recorded while it is still open, so its closing is waited for separately
        // before the board is examined.
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxIsOpen(), kTimeout);
        // b5 is the middle cell, the fifth character of the captions. The mark, the disabled board
        // and the status line all come before the failing send, and none of them is taken back.
        QCOMPARE(captions(*form), u"....X...."_s);
        QCOMPARE(enabledCells(*form), u"000000000"_s);
        QCOMPARE(lines(form->Memo1), (QStringList{u"Witamy w grze Zenkaro!"_s, u"Trwa Tura Przeciwnika..."_s}));
        const SeenBox first = boxes.boxes().constFirst();
        QCOMPARE(first.title, ApplicationTitle());
        QCOMPARE(first.icon, QMessageBox::Critical);
        // ")" sorts before ".", so no "." is added.
        QCOMPARE(first.text, u"List index out of bounds (0)"_s);

        // The first click left all cells disabled, and a disabled button ignores clicks, so the
        // board has to be enabled again.
        form->SetBoardEnabled(true);
        QTest::mouseClick(form->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 2, kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxIsOpen(), kTimeout);
        QCOMPARE(captions(*form), u"X...X...."_s);
        QCOMPARE(enabledCells(*form), u"000000000"_s);
        // The second click adds its own status line, so the same text stands there twice.
        QCOMPARE(lines(form->Memo1), (QStringList{u"Witamy w grze Zenkaro!"_s, u"Trwa Tura Przeciwnika..."_s,
                                                  u"Trwa Tura Przeciwnika..."_s}));
        QCOMPARE(boxes.boxes().at(1).text, u"List index out of bounds (0)"_s);
        QCOMPARE(boxes.boxes().at(1).icon, QMessageBox::Critical);
    }

    // The program's own exceptions are shown with their message, after the full stop rule of
    // ErrorBoxText(). Anything else that is thrown, even a plain int, still opens an error box,
    // but with an empty text.
    void guardedShowsWhatEscapes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("shown");
        QTest::newRow("conversion error") << 0 << u"'' is not a valid integer value."_s;
        QTest::newRow("list error") << 1 << u"List index out of bounds (0)"_s;
        QTest::newRow("socket error") << 2 << u"Asynchronous socket error 10061."_s;
        QTest::newRow("other exception") << 3 << u""_s;
        QTest::newRow("not an exception object") << 4 << u""_s;
    }

    void guardedShowsWhatEscapes()
    {
        QFETCH(int, kind);
        QFETCH(QString, shown);
        BoxWatcher boxes;
        bool before = false;
        Guarded([&] {
            before = true;
            // No case needs a break, as each one throws.
            switch (kind) {
            case 0:
                throw EConvertError(u"'' is not a valid integer value"_s);
            case 1:
                throw EListError(u"List index out of bounds (0)"_s);
            case 2:
                throw ESocketError(u"Asynchronous socket error 10061"_s);
            case 3:
                throw std::runtime_error("not the program's own");
            default:
                throw 42;
            }
        });
        QVERIFY(before);
        QCOMPARE(boxes.boxes().size(), 1);
        QCOMPARE(boxes.boxes().constFirst().text, shown);
        QCOMPARE(boxes.boxes().constFirst().icon, QMessageBox::Critical);
        QCOMPARE(boxes.boxes().constFirst().title, ApplicationTitle());
    }

    void guardedWithoutException()
    {
        BoxWatcher boxes;
        bool ran = false;
        Guarded([&] { ran = true; });
        QVERIFY(ran);
        // Gives a box that was merely queued time to open before its absence is checked.
        QTest::qWait(20);
        QVERIFY(boxes.boxes().isEmpty());
    }

    // The program's run: the window opens where it was designed to, and closing it ends
    // the run with exit code 0.
    void runEndsWhenTheWindowCloses()
    {
        QPoint place;
        // RunGame() returns only when the run ends, so the closing is queued beforehand. It is
        // carried out by the event loop of the run, when Form1 is already there.
        QTimer::singleShot(0, [&] {
            // Read before close(), because Form1 is null once the run is over.
            place = Form1->pos();
            Form1->close();
        });
        bool timedOut = false;
        QTimer failsafe;
        failsafe.setSingleShot(true);
        failsafe.callOnTimeout([&] {
            // QApplication::exit() also ends the run with code 0, so a run that hung would look
            // like a proper one without this flag.
            timedOut = true;
            QApplication::exit();
        });
        failsafe.start(20000);
        QCOMPARE(RunGame(StartOptions {}), 0);
        QVERIFY(!timedOut);
        QCOMPARE(place, QPoint(251, 170));
        QCOMPARE(Form1, nullptr);
    }

    void runEndsOnSystemRequest_data()
    {
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("boxOpen"); // the notice box open as the signal comes
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGINT") << SIGINT << false;
        QTest::newRow("SIGHUP") << SIGHUP << false;
        QTest::newRow("SIGTERM over the notice box") << SIGTERM << true;
        QTest::newRow("SIGHUP over the notice box") << SIGHUP << true;
    }

    // A logout, a shutdown, a closed terminal or `kill` ends the run as closing the window
    // does, with exit code 0, also while a box that blocks the window is open.
    void runEndsOnSystemRequest()
    {
        QFETCH(int, number);
        QFETCH(bool, boxOpen);
        // As a desktop starts the program, whatever the test's own start ignored.
        std::signal(number, SIG_DFL);
        bool boxWasOpen = false;
        // The first timer fires in the run's event loop. For the box rows it queues a second timer
        // and then opens the box, which blocks; the second one therefore fires in the box's loop
        // and raises the signal while the box is open.
        QTimer::singleShot(0, [&] {
            if (!boxOpen) {
                std::raise(number);
                return;
            }
            QTimer::singleShot(0, [&] {
                boxWasOpen = ModalBoxIsOpen();
                std::raise(number);
            });
            ShowMessage(u"Wygrałeś!"_s);
        });
        bool timedOut = false;
        QTimer failsafe;
        failsafe.setSingleShot(true);
        failsafe.callOnTimeout([&] {
            timedOut = true;
            QApplication::exit();
        });
        failsafe.start(20000);
        // Kept in a variable so that the signal's disposition is reset before any check can leave
        // the function.
        const int exitCode = RunGame(StartOptions {});
        // The ended run keeps the signal noted until the process ends.
        std::signal(number, SIG_DFL);
        QCOMPARE(exitCode, 0);
        QVERIFY(!timedOut);
        // Shows that the signal really came over an open box in the rows that ask for it, and not
        // merely before it opened.
        QCOMPARE(boxWasOpen, boxOpen);
        // Ending the run has to close the blocking box as well, not only the window.
        QVERIFY(!ModalBoxIsOpen());
        QCOMPARE(Form1, nullptr);
    }

    // Started by `nohup`, the program goes on through a hangup, until its window is closed.
    void runKeepsAnIgnoredSignalIgnored()
    {
        // Set before RunGame(), because the run must find the signal ignored, as nohup leaves it,
        // and must not put a handler in its place.
        std::signal(SIGHUP, SIG_IGN);
        bool shownAfterHangup = false;
        QTimer later;
        later.setSingleShot(true);
        // If the hangup did end the run, this timer would not get to fire within it, and
        // shownAfterHangup would stay false. The exit code could still be 0, so it cannot tell the
        // two apart.
        later.callOnTimeout([&] {
            shownAfterHangup = Form1 && Form1->isVisible();
            if (Form1)
                Form1->close();
        });
        QTimer::singleShot(0, [&] {
            std::raise(SIGHUP);
            // Started only after the signal was raised, which leaves the run the whole of kQuiet
            // to end if it wrongly reacts.
            later.start(kQuiet);
        });
        const int exitCode = RunGame(StartOptions {});
        // SIGHUP is put back before the checks, as a failing one would leave it ignored for the
        // rest of the process.
        std::signal(SIGHUP, SIG_DFL);
        QCOMPARE(exitCode, 0);
        QVERIFY(shownAfterHangup);
    }
};

QTEST_MAIN(GuardTest)
#include "tst_guard.moc"
