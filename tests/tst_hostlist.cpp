// SPDX-License-Identifier: MIT
// The host field's list of recent hosts: what a join leaves in it and how a person uses it.

#include "support/TestSupport.h"

#include "app/HostList.h"
#include "app/RecentHosts.h"
#include "network/lan/Discovery.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QPushButton>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace {

// The entries the open list shows, top to bottom.
QStringList shown(const TForm1 &form)
{
    // The completion model holds only the entries that match the current completion prefix, in the
    // order shown. The completer's source model would list the others too.
    const QAbstractItemModel *model = form.eSerwerHost->completer()->completionModel();
    QStringList result;
    for (int row = 0; row < model->rowCount(); ++row)
        result << model->index(row, 0).data().toString();
    return result;
}

} // namespace

// Each test starts with no remembered hosts, a listening server and an active window set to that
// server's port. Hosts get into the list either by join(), through the window as a person does it,
// or by RememberHost() where no connection is needed.
class HostListTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test calls this once before the first init(), which clears the stored settings, so
        // whatever it arranges for them is in place by then.
        useOwnSettings();
    }

    // Runs before every test function and again before every data row, so no row sees the hosts of
    // another.
    void init()
    {
        QSettings(u"zenkaro"_s, u"zenkaro"_s).clear();
        m_port = freePort();
        QVERIFY(m_server.listen(QHostAddress::Any, m_port));
        m_form = makeForm(m_port);
        m_form->activateWindow();
        // The keyboard focus, and with it the opening of the list, depends on the window being
        // active.
        QVERIFY(QTest::qWaitForWindowActive(m_form.get(), kTimeout));
    }

    void cleanup()
    {
        m_form.reset();
        m_server.close();
    }

    // The last ten hosts joined, newest first and each once; a failed attempt leaves none.
    void joinsAreRemembered()
    {
        const BoxWatcher boxes;
        QStringList expected;
        for (int n = 1; n <= 11; ++n)
            join(u"127.0.0.%1"_s.arg(n));
        // Joining a host that is already in the list moves it to the front without adding a second
        // entry.
        join(u"127.0.0.3"_s);
        m_server.close();
        m_form->eSerwerHost->selectAll();
        typeText(m_form->eSerwerHost, u"127.0.0.12"_s);
        QTest::mouseClick(m_form->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lines(m_form->Memo1).last().startsWith(u"Nastąpił błąd!"_s), kTimeout);
        QTest::mouseClick(m_form->bConnect, Qt::LeftButton);

        // The order that results is 3, 11, 10, 9, 8, 7, 6, 5, 4, 2: the repeated join first, then
        // the others from newest to oldest, ten in all.
        expected << u"127.0.0.3"_s;
        for (int n = 11; n >= 2; --n)
            if (n != 3)
                expected << u"127.0.0.%1"_s.arg(n);
        QCOMPARE(RecentHosts(), expected);

        // A second copy started later offers them too, moving into the field by Tab.
        auto later = makeForm(m_port);
        later->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(later.get(), kTimeout));
        // "localhost" matches none of the remembered hosts, yet the whole list is expected below:
        // entering the field by Tab offers everything, not just what matches its text.
        QCOMPARE(later->eSerwerHost->text(), u"localhost"_s);
        later->bConnect->setFocus();
        QTest::keyClick(later->bConnect, Qt::Key_Tab);
        QTRY_VERIFY_WITH_TIMEOUT(later->eSerwerHost->completer()->popup()->isVisible(), kTimeout);
        QCOMPARE(shown(*later), expected);
        QTest::keyClick(later->eSerwerHost->completer()->popup(), Qt::Key_Escape);
    }

    // An empty "typed" stands for pressing Down in the empty field. In both rows the entry to be
    // chosen is the first one offered.
    void listOpensAndChooses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("Down key, everything") << QString() << QStringList{u"127.0.0.2"_s, u"localhost"_s}
                                              << u"127.0.0.2"_s;
        QTest::newRow("typing, the matches") << u"loc"_s << QStringList{u"localhost"_s} << u"localhost"_s;
    }

    void listOpensAndChooses()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        QFETCH(QString, chosen);
        const BoxWatcher boxes;
        join(u"localhost"_s);
        join(u"127.0.0.2"_s);

        m_form->eSerwerHost->setFocus();
        // join() leaves its host in the field, and this text would otherwise mix with what is
        // typed.
        m_form->eSerwerHost->clear();
        QAbstractItemView *list = m_form->eSerwerHost->completer()->popup();
        if (typed.isEmpty())
            QTest::keyClick(m_form->eSerwerHost, Qt::Key_Down);
        else
            QTest::keyClicks(m_form->eSerwerHost, typed);
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), kTimeout);
        QCOMPARE(shown(*m_form), offered);
        // The list opens with no entry chosen, so the first Down goes to the top entry and Return
        // puts it into the field.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        QCOMPARE(m_form->eSerwerHost->text(), chosen);
        QVERIFY(!list->isVisible());
        QCOMPARE(boxes.texts(), QStringList());
    }

    // The window makes its list once it has shown; a key pressed before that finds it made
    // at once, with the hosts remembered.
    void listReadyForTheFirstKey_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("offered");
        QTest::newRow("Down key, everything") << QString() << QStringList{u"127.0.0.2"_s, u"localhost"_s};
        QTest::newRow("typing, the matches") << u"127"_s << QStringList{u"127.0.0.2"_s};
    }

    void listReadyForTheFirstKey()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, offered);
        // Stored directly and before the window is made, so the list can come only from the
        // settings and not from joins in this window.
        RememberHost(u"localhost"_s);
        RememberHost(u"127.0.0.2"_s);
        auto later = makeForm(m_port);
        later->eSerwerHost->clear();
        // The key goes straight to the field, without waiting for the window to become active, so
        // that it arrives before the window has made the list by itself.
        if (typed.isEmpty())
            QTest::keyClick(later->eSerwerHost, Qt::Key_Down);
        else
            QTest::keyClicks(later->eSerwerHost, typed);
        // Asked for only after the key press, since before it the field may not have a completer
        // yet.
        QAbstractItemView *list = later->eSerwerHost->completer()->popup();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), kTimeout);
        QCOMPARE(shown(*later), offered);
        // As a child of the field, the list is destroyed together with it.
        QCOMPARE(list->parentWidget(), later->eSerwerHost);
        QTest::keyClick(list, Qt::Key_Escape);
    }

    // The list is open while the user clicks a button: the click closes it and acts.
    void clickWithTheListOpenActs_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("said");
        QTest::newRow("Podłącz się do gry") << u"bConnect"_s << u"Trwa Tura Przeciwnika..."_s;
        QTest::newRow("Stwórz grę") << u"Button1"_s << u"Czekanie na drugiego Gracza..."_s;
    }

    void clickWithTheListOpenActs()
    {
        QFETCH(QString, button);
        QFETCH(QString, said);
        const BoxWatcher boxes;
        join(u"127.0.0.1"_s);
        // The host listens on the port the test's server holds.
        if (button == u"Button1"_s)
            m_server.close();
        // join() has already written "Trwa Tura Przeciwnika..." once, so finding the line would
        // prove nothing for bConnect. The click must add exactly one more.
        const qsizetype saidBefore = lines(m_form->Memo1).count(said);

        m_form->eSerwerHost->setFocus();
        m_form->eSerwerHost->clear();
        typeText(m_form->eSerwerHost, u"127.0.0.1"_s);
        QAbstractItemView *list = m_form->eSerwerHost->completer()->popup();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), kTimeout);
        // Through the window system, as a real click comes: the open list sees it first.
        const auto *target = m_form->findChild<QPushButton *>(button);
        // The event goes to the window and not to the button, so the button's centre has to be
        // given in the window's coordinates.
        QTest::mouseClick(m_form->windowHandle(), Qt::LeftButton, {}, target->mapTo(m_form.get(), target->rect().center()));
        // Checked without waiting: the same click that presses the button must already have closed
        // the list.
        QVERIFY(!list->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(lines(m_form->Memo1).count(said), saidBefore + 1, kTimeout);
        QCOMPARE(boxes.texts(), QStringList());
    }

    // The list is written in the window's font and is as wide as its entries need.
    void listFitsItsEntries()
    {
        const QString far = u"serwer-gier-bardzo-dlugiej-nazwy.dom-przyjaciela.example.org"_s;
        // Remembered without a join, as this name need not lead to any computer.
        RememberHost(far);
        auto later = makeForm(m_port);
        later->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(later.get(), kTimeout));
        later->eSerwerHost->setFocus();
        QTest::keyClick(later->eSerwerHost, Qt::Key_Down);
        QAbstractItemView *list = later->eSerwerHost->completer()->popup();
        QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), kTimeout);
        QCOMPARE(list->font(), later->font());
        // The viewport is what remains for the entries without the frame and scroll bar, so it is
        // the width that has to hold the text.
        QVERIFY2(list->viewport()->width() >= QFontMetrics(list->font()).horizontalAdvance(far),
                 qPrintable(u"%1 px for %2 px of text"_s.arg(list->viewport()->width())
                                .arg(QFontMetrics(list->font()).horizontalAdvance(far))));
        QTest::keyClick(list, Qt::Key_Escape);
    }

    // A game's entry: no line breaks, controls or reordering reach it, the name is cut to
    // DNS-SD's 63 bytes without splitting a character, and it says where it leads.
    void gameRowText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("computer");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("text");
        // The tail follows the name and is not part of the 63 bytes, so it stays whole however
        // much of the name is cut.
        const QString tail = u" — gra w sieci lokalnej (laptop.local, 192.168.1.20)"_s;
        const QString a60(60, u'a');
        const QString lan = u"laptop.local"_s;
        const QString v4 = u"192.168.1.20"_s;
        QTest::newRow("plain") << u"ola@laptop"_s << lan << v4 << u"ola@laptop"_s + tail;
        // When the computer's name and the host are the same, it is written once instead of twice.
        QTest::newRow("IPv6 only: the name is where it leads")
            << u"ola@laptop"_s << lan << lan << u"ola@laptop — gra w sieci lokalnej (laptop.local)"_s;
        QTest::newRow("Polish letters") << u"Łukasz@żółw"_s << lan << v4 << u"Łukasz@żółw"_s + tail;
        QTest::newRow("line break") << u"ola@laptop\nkasia@pc — gra"_s << lan << v4
                                    << u"ola@laptop\uFFFDkasia@pc — gra"_s + tail;
        // Each control character gets a replacement mark of its own: three of them here give three
        // marks.
        QTest::newRow("CR, tab, NUL") << u"a\rb\tc"_s + QChar(0) + u"d"_s << lan << v4
                                      << u"a\uFFFDb\uFFFDc\uFFFDd"_s + tail;
        QTest::newRow("C1 control, separators, DEL") << u"a\u0085b\u2028c\u2029d\u007Fe"_s << lan << v4
                                                     << u"a\uFFFDb\uFFFDc\uFFFDd\uFFFDe"_s + tail;
        QTest::newRow("right-to-left override") << u"ola@\u202Epotpal"_s << lan << v4 << u"ola@\uFFFDpotpal"_s + tail;
        // Eleven control characters stand before the "x", hence eleven marks. At three bytes each,
        // with the "x", that makes 34 bytes, so nothing is cut.
        QTest::newRow("other bidirectional controls")
            << u"\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u061Cx"_s << lan << v4
            << QString(11, QChar(0xFFFD)) + u"x"_s + tail;
        // The computer's name is cleaned in the same way as the game's name.
        QTest::newRow("computer's name with controls")
            << u"ola@laptop"_s << u"lap\u202Etop\n.local"_s << v4
            << u"ola@laptop — gra w sieci lokalnej (lap\uFFFDtop\uFFFD.local, 192.168.1.20)"_s;
        QTest::newRow("too long: 63 bytes kept") << QString(70, u'b') << lan << v4 << QString(63, u'b') + tail;
        // In UTF-8 "ł" takes two bytes: 62 + 2 = 64 is one too many, so the whole letter goes and
        // 62 bytes remain.
        QTest::newRow("two-byte letter over the limit dropped")
            << QString(62, u'a') + u"ł"_s << lan << v4 << QString(62, u'a') + tail;
        // 60 + 4 = 64 bytes: the character is dropped whole, not cut after its third byte.
        QTest::newRow("four-byte character over the limit dropped")
            << a60 + u"\U0001F600"_s << lan << v4 << a60 + tail;
        // 59 + 4 = 63 bytes fits exactly, so the limit itself is still allowed.
        QTest::newRow("four-byte character at the limit kept")
            << a60.left(59) + u"\U0001F600"_s << lan << v4 << a60.left(59) + u"\U0001F600"_s + tail;
        // Replacing comes before cutting. The line break alone would fit, 60 + 1 + 1 + 1 = 63, but
        // its mark takes three bytes: 61 + 3 = 64. The text ends there, and the "b" after it is
        // not pulled forward.
        QTest::newRow("a replaced control counts as its replacement")
            << a60 + u"a\nb"_s << lan << v4 << a60 + u"a"_s + tail;
    }

    void gameRowText()
    {
        QFETCH(QString, name);
        QFETCH(QString, computer);
        QFETCH(QString, host);
        QFETCH(QString, text);
        const QString row = GameRowText(LanGame {name, computer, host, 30});
        QCOMPARE(row, text);
        // Checks the limit on the row itself, in UTF-8 bytes and not characters, whatever text the
        // data row expects.
        QVERIFY(QStringView(row).left(row.indexOf(u" — gra w sieci lokalnej"_s)).toUtf8().size() <= 63);
    }

private:
    // Joins the host and leaves again, so that the window is ready for the next join. A failed
    // wait leaves only this helper; the calling test goes on.
    void join(const QString &host)
    {
        // Typing replaces the selected text, so the host of the previous join does not stay in
        // front.
        m_form->eSerwerHost->selectAll();
        typeText(m_form->eSerwerHost, host);
        QTest::mouseClick(m_form->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(lines(m_form->Memo1).endsWith(u"Trwa Tura Przeciwnika..."_s), kTimeout);
        // The same button ends the connection. Its old label coming back shows that the next click
        // will connect again.
        QTest::mouseClick(m_form->bConnect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_form->bConnect->text(), u"Podłącz się do gry"_s, kTimeout);
    }

    QTcpServer m_server;
    // Shared by the server and every window of a test, so that a join reaches m_server.
    quint16 m_port = 0;
    std::unique_ptr<TForm1> m_form;
};

QTEST_MAIN(HostListTest)
#include "tst_hostlist.moc"
