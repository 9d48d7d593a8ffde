// SPDX-License-Identifier: MIT
#include "support/PeerLink.h"

#include "app/BoardPanel.h"
#include "app/JoinCode.h"
#include "app/RecentHosts.h"
#include "messages/Wire.h"
#include "network/page/WebGuest.h"
#include "platform/Codepage.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTcpServer>
#include <QTextBlock>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// What a screen reader needs on a machine without a desktop, all of this test's own: an X
// server (Qt's offscreen platform does not join the accessibility bus), a session bus in a
// folder of its own, never the user's, and Debian's accessibility bus turned on.
class OwnDesktop {
public:
    ~OwnDesktop()
    {
        for (auto pid = m_pids.rbegin(); pid != m_pids.rend(); ++pid) {
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
        }
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }

    // Sets the environment for the program under test; an empty text when all is up, within
    // kTimeout in all.
    std::string Start()
    {
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeout);
        char folder[] = "/tmp/zenkaro-screen-reader-XXXXXX";
        if (!mkdtemp(folder))
            return "no temporary folder";
        m_folder = folder;
        setenv("XDG_RUNTIME_DIR", folder, 1);
        // A display number of this process's own, far above those people use: an X server
        // finds a number free by its socket, and one in another network would find the same,
        // then share with it the socket's and the compiled keymap's places in /tmp. Without
        // -noreset the server starts afresh as its last client leaves (the accessibility
        // bus's launcher, before this process connects), and refuses whoever comes meanwhile.
        const std::string display = RunAndRead({"Xvfb", ":" + std::to_string(100000 + getpid()), "-displayfd", "",
                                                "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
                                               3);
        if (display.empty())
            return "Xvfb did not start";
        setenv("DISPLAY", (":" + display).c_str(), 1);
        const std::string bus = RunAndRead({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + m_folder + "/bus", "--print-address="}, 4);
        if (bus.empty())
            return "dbus-daemon did not start";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
        if (!Spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"}, -1))
            return "at-spi-bus-launcher did not start";
        // Each call waits a second at most for the launcher's answer.
        const std::string enable = "gdbus call --session --timeout 1 --dest org.a11y.Bus --object-path /org/a11y/bus --method "
                                   "org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null 2>&1";
        while (std::system(enable.c_str()) != 0) {
            if (MillisecondsLeft() == 0)
                return "the accessibility bus could not be turned on";
            usleep(100'000);
        }
        setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        return {};
    }

private:
    // Starts a program that writes one line to the file descriptor its argument number
    // `fdArgument` names (appended to that argument), and returns that line.
    std::string RunAndRead(std::vector<std::string> arguments, size_t fdArgument)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return {};
        arguments[fdArgument] += std::to_string(fds[1]);
        const bool started = Spawn(arguments, fds[0]);
        close(fds[1]);
        std::string line;
        pollfd readable {fds[0], POLLIN, 0};
        char c = 0;
        while (started && poll(&readable, 1, MillisecondsLeft()) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(fds[0]);
        return line;
    }

    // Starts a program that ends with this test, even when the test is killed or aborts.
    bool Spawn(const std::vector<std::string> &arguments, int closeInChild)
    {
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            if (closeInChild >= 0)
                close(closeInChild);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        if (pid > 0)
            m_pids.push_back(pid);
        return pid > 0;
    }

    int MillisecondsLeft() const
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
        return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    std::string m_folder;
    std::vector<pid_t> m_pids;
    std::chrono::steady_clock::time_point m_deadline;
};

const QString kClient = QStringLiteral(ZENKARO_TEST_SUPPORT_DIR "/atspi_client.py");

// Runs the AT-SPI client once on this process, the event loop serving its questions
// meanwhile, and returns what it printed.
QStringList AskClient(const QString &command, const QStringList &more = {})
{
    QProcess client;
    QEventLoop loop;
    QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(kTimeout, &loop, &QEventLoop::quit);
    client.start(u"/usr/bin/python3"_s, QStringList {kClient, command, QString::number(QCoreApplication::applicationPid())} + more);
    loop.exec();
    if (client.state() != QProcess::NotRunning) {
        client.kill();
        client.waitForFinished();
        return {u"the client did not finish"_s};
    }
    return QString::fromUtf8(client.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList ReadWindow()
{
    return AskClient(u"tree"_s);
}

// The lines of the objects under the first one whose line starts with `head`.
QStringList Subtree(const QStringList &tree, const QString &head)
{
    QStringList below;
    for (qsizetype n = 0; n < tree.size(); ++n) {
        if (!tree[n].startsWith(head))
            continue;
        const int depth = tree[n].section(u'|', 0, 0).toInt();
        for (qsizetype m = n + 1; m < tree.size() && tree[m].section(u'|', 0, 0).toInt() > depth; ++m)
            below.append(tree[m]);
        break;
    }
    return below;
}

// A cell's line as the client prints it: role, name, states.
QString CellLine(const QString &name, bool open, bool focused = false)
{
    return u"3|push button|Pole %1|%2%3||"_s.arg(name, focused ? u"focused,"_s : QString(),
                                                   open ? u"enabled,focusable"_s : u"focusable"_s);
}

// Types a key as the keyboard does. Qt holds each key event until the accessibility bus has
// seen it, and a key event whose widget is gone by then is lost without being freed: this
// returns once the release has reached the widget.
bool Type(QWidget *widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    class Release : public QObject {
    public:
        bool seen = false;

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            seen = seen || event->type() == QEvent::KeyRelease;
            return false;
        }
    } release;
    widget->installEventFilter(&release);
    QTest::keyClick(widget, key, modifiers);
    return QTest::qWaitFor([&release] { return release.seen; }, kTimeout);
}

// The keyboard's focus, and what a screen reader is told of it, go to the active window.
bool Activate(QWidget *window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, kTimeout);
}

// Where the keyboard is on the board: the focused cell, or the one the board holds it at.
QWidget *FocusOnBoard(const TForm1 &form)
{
    return form.focusWidget() == form.Panel1 ? form.Panel1->KeptAt() : form.focusWidget();
}

// The AT-SPI client listening to this process as a screen reader does; killed at the end.
class Listener {
    // How long a probe's rename may take to be heard before it is renamed again.
    static constexpr int kProbeRepeat = 250;

public:
    ~Listener()
    {
        m_client.kill();
        m_client.waitForFinished();
    }

    // The client is ready once it has asked the registry for the events, but this process
    // sends them only after the registry's word of it has reached its event loop: until then
    // an event is lost. A probe renamed until the client hears it, the kind of event asked
    // for last, shows that every kind is listened to.
    bool Start()
    {
        m_client.start(u"/usr/bin/python3"_s, {kClient, u"events"_s, QString::number(QCoreApplication::applicationPid())});
        if (!QTest::qWaitFor([this] { return Heard().contains(u"ready"_s); }, kTimeout))
            return false;
        QWidget probe;
        QElapsedTimer waited;
        waited.start();
        for (int n = 0; waited.elapsed() < kTimeout; ++n) {
            const QString name = u"probe %1"_s.arg(n);
            probe.setAccessibleName(name);
            if (QTest::qWaitFor([&] { return Heard().contains(u"probe|"_s + name); }, kProbeRepeat))
                return true;
        }
        return false;
    }

    // Waits until the client has heard `line` since the last Skip(); what it heard instead
    // goes to the log.
    bool Hears(const QString &line)
    {
        if (QTest::qWaitFor([&] { return Heard().mid(m_from).contains(line); }, kTimeout))
            return true;
        qWarning("Not heard: %s\nHeard:\n%s", qPrintable(line), qPrintable(Heard().mid(m_from).join(u'\n')));
        return false;
    }

    // What was heard so far no longer counts for Hears().
    void Skip() { m_from = Heard().size(); }

    QStringList Heard()
    {
        m_heard += QString::fromUtf8(m_client.readAllStandardOutput());
        return m_heard.split(u'\n', Qt::SkipEmptyParts);
    }

private:
    QProcess m_client;
    QString m_heard;
    qsizetype m_from = 0;
};

// The host of a game joined, its window active, puts its mark in the middle with the
// keyboard; true when the focus then stays on the board.
bool movedToTheMiddle(PeerLink &link)
{
    if (!link.join() || !Activate(link.form.get()))
        return false;
    link.form->b5->setFocus();
    return Type(link.form->b5, Qt::Key_Space) && link.form->focusWidget() == link.form->Panel1;
}

// A window whose host field's list holds one host joined before.
std::unique_ptr<TForm1> formRememberingAHost()
{
    useOwnSettings();
    QSettings(u"zenkaro"_s, u"zenkaro"_s).clear();
    RememberHost(u"127.0.0.2"_s);
    return makeForm(freePort());
}

} // namespace

// The window as a screen reader reads it through AT-SPI, and the keyboard a blind player
// plays with.
class ScreenReaderTest : public QObject {
    Q_OBJECT

private slots:
    // An application's main window holding the board as a panel of its caption and nine
    // cells, and nothing without a name.
    void windowAsRead()
    {
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        const QStringList tree = ReadWindow();
        QVERIFY2(tree.contains(u"1|frame|Zenkaro Online|enabled||"_s), qPrintable(tree.join(u'\n')));
        QCOMPARE(tree.filter(u"|frame|"_s).size(), 1);
        const QStringList board = Subtree(tree, u"2|panel|Plansza|"_s);
        QCOMPARE(board.size(), 10);
        QCOMPARE(board[0], u"3|label|Kółko i krzyżyk|enabled||"_s);
        QCOMPARE(board[5], CellLine(u"środek: puste"_s, true));
        for (const QString &line : tree) {
            QVERIFY2(!line.section(u'|', 2, 2).isEmpty(), qPrintable(line));
            QVERIFY2(!line.section(u'|', 5).contains(u"parent="_s), qPrintable(line));
        }
    }

    // Taken cells keep their place and say their mark; the focus stays on the board after a
    // move, where the player's own mark was put.
    void boardThroughAGame()
    {
        PeerLink link(Side::Host);
        QVERIFY(movedToTheMiddle(link));
        TForm1 &form = *link.form;
        QStringList board = Subtree(ReadWindow(), u"2|panel|Plansza|"_s);
        QCOMPARE(board.size(), 10);
        QCOMPARE(board[5], CellLine(u"środek: X"_s, false, true));
        QCOMPARE(board[1], CellLine(u"lewy górny róg: puste"_s, false));

        link.send({ToWire(MoveMessage(u"200010000"_s))});
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(form), u"011101111"_s, kTimeout);
        QCOMPARE(form.focusWidget(), form.Panel1);
        board = Subtree(ReadWindow(), u"2|panel|Plansza|"_s);
        QCOMPARE(board[1], CellLine(u"lewy górny róg: O"_s, false));
        QCOMPARE(board[2], CellLine(u"góra, środek: puste"_s, true));
        // From the board, an arrow key goes back to the cells at the place of the last move.
        QVERIFY(Type(form.Panel1, Qt::Key_Up));
        QCOMPARE(form.focusWidget(), form.b2);
    }

    // What happens in a game is announced as it happens, the focus staying where it is.
    void announcements()
    {
        BoxWatcher watcher;
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        QVERIFY(Activate(link.form.get()));
        Listener listener;
        QVERIFY(listener.Start());
        const auto heard = [&listener](const QString &text) { return listener.Hears(u"notification|"_s + text); };

        link.form->b5->setFocus();
        QVERIFY(Type(link.form->b5, Qt::Key_Space));
        QVERIFY(heard(u"Ty: X, środek. Trwa Tura Przeciwnika..."_s));
        // The focus, held by the board, is read at the cell just played.
        QVERIFY(listener.Hears(u"focus|push button|Pole środek: X"_s));
        link.send({ToWire(MoveMessage(u"200010000"_s))});
        QVERIFY(heard(u"Przeciwnik: O, lewy górny róg. Trwa Twoja Tura..."_s));
        QCOMPARE(link.form->focusWidget(), link.form->Panel1);
        link.send({ToWire(ChatMessage(u"Cześć"_s))});
        QVERIFY(heard(u"Gracz2: Cześć"_s));
        link.send({ToWire(ResultMessage(true))});
        QVERIFY(heard(u"Przegrałes!!!"_s));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.texts(), QStringList {u"Przegrałes!!!"_s}, kTimeout);
        link.peer->disconnectFromHost();
        QVERIFY(heard(u"Gracz się rozłączył! Gra przerwana!"_s));
    }

    // Texts announced one right after the other are each said as they were, however far
    // behind the screen reader is when it comes to them.
    void announcementsInOneBurst()
    {
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        Listener listener;
        QVERIFY(listener.Start());
        link.peer->write(ToWire(MoveMessage(u"200000000"_s)) + ToWire(ChatMessage(u"Cześć"_s)));
        const QString said = u"notification|Przeciwnik: O, lewy górny róg. Trwa Twoja Tura...\nnotification|Gracz2: Cześć"_s;
        QTRY_COMPARE_WITH_TIMEOUT(listener.Heard().filter(u"notification|"_s).join(u'\n'), said, kTimeout);
    }

    void arrowKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("open");
        QTest::addColumn<int>("to");

        QTest::newRow("down from the top middle") << 2 << int(Qt::Key_Down) << u"111111111"_s << 5;
        QTest::newRow("right along the row") << 4 << int(Qt::Key_Right) << u"111111111"_s << 5;
        QTest::newRow("up to the top") << 7 << int(Qt::Key_Up) << u"111111111"_s << 4;
        QTest::newRow("left at the edge stays") << 1 << int(Qt::Key_Left) << u"111111111"_s << 1;
        QTest::newRow("onto a taken cell") << 2 << int(Qt::Key_Down) << u"111101111"_s << 5;
        QTest::newRow("on from a taken cell") << 5 << int(Qt::Key_Down) << u"111101111"_s << 8;
        QTest::newRow("from taken cell to taken cell") << 3 << int(Qt::Key_Down) << u"111110110"_s << 6;
    }

    // The arrow keys move between the cells in two dimensions; a taken cell, locked, holds
    // the focus on the board.
    void arrowKeys()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(QString, open);
        QFETCH(int, to);
        auto form = makeForm(freePort());
        QVERIFY(Activate(form.get()));
        const std::array cells {form->b1, form->b2, form->b3, form->b4, form->b5, form->b6, form->b7, form->b8, form->b9};
        for (size_t n = 0; n < cells.size(); ++n)
            cells[n]->setEnabled(open[qsizetype(n)] == u'1');
        QWidget *start = cells[size_t(from - 1)];
        if (start->isEnabled())
            start->setFocus();
        else
            form->Panel1->KeepFocus(start);
        QVERIFY(Type(form->focusWidget(), Qt::Key(key)));
        QCOMPARE(FocusOnBoard(*form), cells[size_t(to - 1)]);
        QCOMPARE(form->focusWidget() == form->Panel1, !cells[size_t(to - 1)]->isEnabled());
    }

    // Reviewing the board with the arrow keys reads a taken cell as the keys reach it, and
    // Space there plays nothing.
    void reviewTakenCells()
    {
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        TForm1 &form = *link.form;
        QVERIFY(Activate(&form));
        Listener listener;
        QVERIFY(listener.Start());
        const auto focusHeard = [&listener](const QString &name) { return listener.Hears(u"focus|push button|Pole "_s + name); };
        form.b5->setFocus();
        QVERIFY(Type(form.b5, Qt::Key_Space));
        QCOMPARE(form.focusWidget(), form.Panel1);
        link.send({ToWire(MoveMessage(u"200010000"_s))});
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(form), u"011101111"_s, kTimeout);
        const QByteArray sent = link.received;

        QVERIFY(Type(form.Panel1, Qt::Key_Up));
        QCOMPARE(form.focusWidget(), form.b2);
        QVERIFY(Type(form.b2, Qt::Key_Left));
        QVERIFY(focusHeard(u"lewy górny róg: O"_s));
        QCOMPARE(FocusOnBoard(form), form.b1);
        QCOMPARE(Subtree(ReadWindow(), u"2|panel|Plansza|"_s)[1], CellLine(u"lewy górny róg: O"_s, false, true));
        QVERIFY(Type(form.Panel1, Qt::Key_Space));
        QVERIFY(Type(form.Panel1, Qt::Key_Down));
        QCOMPARE(form.focusWidget(), form.b4);
        QVERIFY(Type(form.b4, Qt::Key_Right));
        QVERIFY(focusHeard(u"środek: X"_s));
        QCOMPARE(captions(form), u"O...X...."_s);
        QCOMPARE(enabledCells(form), u"011101111"_s);
        QCOMPARE(link.received, sent);
    }

    void gameEndingMove_data()
    {
        QTest::addColumn<QString>("board");
        QTest::addColumn<int>("cell");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QByteArray>("result");

        QTest::newRow("win") << u"110220000"_s << 3
                             << u"Ty: X, prawy górny róg. Wygrałes!!! Linia: lewy górny róg; góra, środek; prawy górny róg"_s
                             << u"Wygrałes!!!"_s << ToWire(ResultMessage(true));
        QTest::newRow("draw") << u"121122210"_s << 9 << u"Ty: X, prawy dolny róg. Remis!!!"_s << u"Remis!!!"_s
                              << ToWire(ResultMessage(false));
    }

    // The move that ends the game is announced with its result instead of the turn; a win
    // names its line.
    void gameEndingMove()
    {
        QFETCH(QString, board);
        QFETCH(int, cell);
        QFETCH(QString, said);
        QFETCH(QString, notice);
        QFETCH(QByteArray, result);
        BoxWatcher watcher;
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        Listener listener;
        QVERIFY(listener.Start());
        link.send({ToWire(MoveMessage(board))});
        QTRY_VERIFY_WITH_TIMEOUT(link.form->b1->text() == u"X"_s, kTimeout);

        QTest::mouseClick(link.form->findChild<QPushButton *>(u"b%1"_s.arg(cell)), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(link.received.endsWith(result), true, kTimeout);
        QCOMPARE(watcher.texts(), QStringList {notice});
        QTRY_COMPARE_WITH_TIMEOUT(listener.Heard().filter(u"notification|Ty:"_s).join(u'\n'), u"notification|"_s + said, kTimeout);
    }

    // The logs' caret stands at the newest line and moves by line.
    void logCaret()
    {
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        TForm1 &form = *link.form;
        const QStringList status = lines(form.Memo1);
        QVERIFY(status.size() >= 2);
        QVERIFY(ReadWindow().contains(u"2|text|Dziennik gry|enabled,focusable|caret=%1|"_s.arg(status.last())));
        form.Memo1->setFocus();
        QVERIFY(Type(form.Memo1, Qt::Key_Up));
        QCOMPARE(form.Memo1->textCursor().block().text(), status[status.size() - 2]);
        QVERIFY(Type(form.Memo1, Qt::Key_End, Qt::ControlModifier));
        QCOMPARE(form.Memo1->textCursor().block().text(), status.last());

        link.peer->write(ToWire(ChatMessage(u"Cześć"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(ReadWindow().contains(u"3|text|Rozmowy|enabled,focusable|caret=Gracz2: Cześć|"_s), kTimeout);
    }

    // Enter in the host field joins as "Podłącz się do gry" does, but not while hosting.
    void enterJoins()
    {
        BoxWatcher watcher;
        QTcpServer game;
        QVERIFY(game.listen(QHostAddress::LocalHost));
        auto form = makeForm(game.serverPort());
        form->ServerSocket1->Port = freePort();
        form->eSerwerHost->setText(u"127.0.0.1"_s);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QVERIFY(Type(form->eSerwerHost, Qt::Key_Return));
        QTest::qWait(kQuiet);
        QVERIFY(!game.hasPendingConnections());
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(form->bConnect->isEnabled(), kTimeout);

        QVERIFY(Type(form->eSerwerHost, Qt::Key_Return));
        QTRY_VERIFY_WITH_TIMEOUT(game.hasPendingConnections(), kTimeout);
        QVERIFY(watcher.boxes().isEmpty());
    }

    void evening_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<QByteArray>("result");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("score");
        QTest::newRow("host loses") << Side::Host << ToWire(ResultMessage(true))
                                    << u"Połączenie Udane! Jestes Gracz1, Zaczynamy grę! Grasz: X. Trwa Twoja Tura..."_s
                                    << u"Przegrałes!!!"_s << u"Wynik: wygrane 0, przegrane 1, remisy 0"_s;
        QTest::newRow("guest draws") << Side::Guest << ToWire(ResultMessage(false))
                                     << u"Połączony! Jestes Gracz2, Zaczynamy grę! Grasz: O. Trwa Tura Przeciwnika..."_s
                                     << u"Remis!!!"_s << u"Wynik: wygrane 0, przegrane 0, remisy 1"_s;
    }

    // An evening as a blind player hears it on either side: the start with the player's
    // mark, the result with the score, and "Rewanż" offered with the focus on it; pressed,
    // it starts the next game with the score, the focus going on to the open board. The box
    // is named as the window is.
    void evening()
    {
        QFETCH(Side, side);
        QFETCH(QByteArray, result);
        QFETCH(QString, start);
        QFETCH(QString, notice);
        QFETCH(QString, score);
        BoxWatcher watcher;
        PeerLink link(side);
        TForm1 &form = *link.form;
        QVERIFY(Activate(&form));
        Listener listener;
        QVERIFY(listener.Start());
        const auto heard = [&listener](const QString &text) { return listener.Hears(u"notification|"_s + text); };
        QVERIFY(link.join());
        QVERIFY(heard(start));

        QStringList boxAsRead;
        watcher.whenBoxOpens([&boxAsRead] { boxAsRead = ReadWindow().filter(u"|alert|"_s); });
        link.send({result});
        QVERIFY(heard(notice));
        QVERIFY(heard(score + u'.'));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.texts(), QStringList {notice}, kTimeout);
        QCOMPARE(boxAsRead.size(), 1);
        QCOMPARE(boxAsRead[0].section(u'|', 1, 2), u"alert|Zenkaro Online"_s);
        QVERIFY(heard(u"Możesz zacząć rewanż: przycisk Rewanż."_s));
        QPushButton *rematch = side == Side::Host ? form.bConnect : form.Button1;
        QCOMPARE(form.focusWidget(), rematch);
        QVERIFY(Activate(&form));
        QVERIFY(listener.Hears(u"focus|push button|Rewanż"_s));

        QVERIFY(Type(rematch, Qt::Key_Space));
        QVERIFY(heard(u"Nowa gra! "_s + score + u" Trwa Twoja Tura..."_s));
        QCOMPARE(form.focusWidget(), form.b1);
        QVERIFY(listener.Hears(u"focus|push button|Pole lewy górny róg: puste"_s));
    }

    // The next game started by the opponent is told with the score before the move.
    void nextGameOfTheOpponent()
    {
        BoxWatcher watcher;
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        Listener listener;
        QVERIFY(listener.Start());
        link.send({ToWire(MoveMessage(u"110220000"_s))});
        QTRY_VERIFY_WITH_TIMEOUT(link.form->b3->isEnabled(), kTimeout);
        QTest::mouseClick(link.form->b3, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.texts(), QStringList {u"Wygrałes!!!"_s}, kTimeout);
        QVERIFY(listener.Hears(u"notification|Wynik: wygrane 1, przegrane 0, remisy 0."_s));
        link.send({ToWire(MoveMessage(u"000020000"_s))});
        const QString said = u"notification|Nowa gra! Wynik: wygrane 1, przegrane 0, remisy 0\n"
                             u"notification|Przeciwnik: O, środek. Trwa Twoja Tura..."_s;
        QTRY_COMPARE_WITH_TIMEOUT(listener.Heard().filter(u"notification|"_s).mid(3).join(u'\n'), said, kTimeout);
    }

    void returnSpoken_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::addColumn<QString>("said");
        QTest::newRow("own turn") << false << u"Połączenie wznowione! Trwa Twoja Tura..."_s;
        QTest::newRow("opponent's turn") << true << u"Połączenie wznowione! Trwa Tura Przeciwnika..."_s;
    }

    // A connection taken up again says whose turn it is.
    void returnSpoken()
    {
        QFETCH(bool, moved);
        QFETCH(QString, said);
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        if (moved)
            QTest::mouseClick(link.form->b5, Qt::LeftButton);
        Listener listener;
        QVERIFY(listener.Start());
        link.form->ServerSocket1ClientInterrupted(link.form->ServerSocket1, nullptr);
        QVERIFY(listener.Hears(u"notification|Gracz2 stracił połączenie — czekam na jego powrót (do 2 min)..."_s));
        link.form->ServerSocket1ClientResumed(link.form->ServerSocket1, nullptr);
        QVERIFY(listener.Hears(u"notification|"_s + said));
        QCOMPARE(enabledCells(*link.form), moved ? u"000000000"_s : u"111111111"_s);
    }

    // While the host waits, what the friend needs is said, and the page's link, written over
    // the board, is reached by Tab after the role buttons and read.
    void joinLinkReachable()
    {
        auto form = makeForm(freePort());
        while (form->WebGuest1->Port == 0 || form->WebGuest1->Port == form->ServerSocket1->Port)
            form->WebGuest1->Port = freePort();
        QVERIFY(Activate(form.get()));
        Listener listener;
        QVERIFY(listener.Start());
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        auto *code = qobject_cast<JoinCode *>(form->Panel1->ShownJoinCode());
        QVERIFY(code);
        QVERIFY(listener.Hears(u"notification|W przeglądarce: "_s + code->Link()));
        QVERIFY(listener.Heard().filter(QRegularExpression(u"^notification\\|Czekanie na drugiego Gracza\\.\\.\\. Adresy tego komputera: "_s)).size() == 1);

        form->Button1->setFocus();
        QVERIFY(Type(form->Button1, Qt::Key_Tab));
        QCOMPARE(form->focusWidget(), code);
        QVERIFY(listener.Hears(u"focus|image|"_s + code->Link()));
        QVERIFY(Type(code, Qt::Key_Tab));
        QCOMPARE(form->focusWidget(), form->Memo1);
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    }

    // Enter in the host field joins and leaves the focus on the button that now stops the
    // attempt, not on whatever control comes next.
    void joinKeepsFocus()
    {
        BoxWatcher watcher;
        QTcpServer game;
        QVERIFY(game.listen(QHostAddress::LocalHost));
        auto form = makeForm(game.serverPort());
        form->eSerwerHost->setText(u"127.0.0.1"_s);
        QVERIFY(Activate(form.get()));
        form->eSerwerHost->setFocus();
        QVERIFY(Type(form->eSerwerHost, Qt::Key_Return));
        QCOMPARE(form->focusWidget(), form->bConnect);
        QCOMPARE(form->bConnect->text(), u"Przerwij"_s);
        QTRY_VERIFY_WITH_TIMEOUT(game.hasPendingConnections(), kTimeout);
    }

    // The host field's text is one run of attributes from its start to its end, whatever the
    // offset asked about: a run of no length reads as the end of the line.
    void hostFieldRuns()
    {
        auto form = makeForm(freePort());
        form->eSerwerHost->setText(u"192.168.1.20"_s);
        QStringList expected;
        for (int offset = 0; offset < 12; ++offset)
            expected.append(u"%1|0|12"_s.arg(offset));
        QCOMPARE(AskClient(u"runs"_s, {u"Host lub IP do serwera"_s}), expected);
    }

    // Choosing an entry of the host field's list with Enter puts its host in the field and
    // tells the screen reader that the focus is back in the field.
    void hostListChoice()
    {
        auto form = formRememberingAHost();
        QVERIFY(Activate(form.get()));
        Listener listener;
        QVERIFY(listener.Start());
        form->eSerwerHost->setFocus();
        QVERIFY(Type(form->eSerwerHost, Qt::Key_Down));
        QAbstractItemView *popup = form->eSerwerHost->completer()->popup();
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), kTimeout);
        QVERIFY(Type(popup, Qt::Key_Down));
        QVERIFY(listener.Hears(u"focus|list item|127.0.0.2"_s));
        listener.Skip();
        QVERIFY(Type(popup, Qt::Key_Return));
        QCOMPARE(form->eSerwerHost->text(), u"127.0.0.2"_s);
        QVERIFY(!popup->isVisible());
        QVERIFY(listener.Hears(u"focus|text|Host lub IP do serwera"_s));
        QCOMPARE(form->focusWidget(), form->eSerwerHost);
        QCOMPARE(form->ClientSocket1->Active(), false);
    }

    // The window given the focus again reads the board at the cell where it holds it.
    void backToTheWindow()
    {
        PeerLink link(Side::Host);
        QVERIFY(movedToTheMiddle(link));
        TForm1 &form = *link.form;
        QWidget other;
        other.setWindowTitle(u"Inne okno"_s);
        other.show();
        QVERIFY(Activate(&other));
        Listener listener;
        QVERIFY(listener.Start());
        QVERIFY(Activate(&form));
        QVERIFY(listener.Hears(u"focus|push button|Pole środek: X"_s));
    }

    // The host field's list is the field's own and named; the field says whether it is
    // open, and each entry is read as the arrow keys choose it.
    void hostList()
    {
        auto form = formRememberingAHost();
        QVERIFY(Activate(form.get()));
        Listener listener;
        QVERIFY(listener.Start());
        const QString field = u"2|text|Host lub IP do serwera|"_s;
        const QString list = u"3|list|Gry w sieci lokalnej i ostatnie komputery|"_s;

        QStringList tree = ReadWindow();
        QVERIFY2(tree.contains(field + u"enabled,focusable,expandable,collapsed|caret=localhost|"_s), qPrintable(tree.join(u'\n')));
        QStringList below = Subtree(tree, field);
        QVERIFY2(!below.isEmpty() && below[0].startsWith(list) && below[0].endsWith(u"||"_s), qPrintable(below.join(u'\n')));

        form->eSerwerHost->setFocus();
        QVERIFY(Type(form->eSerwerHost, Qt::Key_Down));
        QAbstractItemView *popup = form->eSerwerHost->completer()->popup();
        QTRY_VERIFY_WITH_TIMEOUT(popup->isVisible(), kTimeout);
        tree = ReadWindow();
        QVERIFY2(tree.contains(field + u"focused,enabled,expanded,focusable,expandable|caret=localhost|"_s), qPrintable(tree.join(u'\n')));
        QVERIFY2(Subtree(tree, field).value(0).startsWith(list), qPrintable(tree.join(u'\n')));

        QVERIFY(Type(popup, Qt::Key_Down));
        QVERIFY(listener.Hears(u"focus|list item|127.0.0.2"_s));
        QVERIFY(Type(popup, Qt::Key_Escape));
        QVERIFY(!popup->isVisible());
        QVERIFY(ReadWindow().contains(field + u"focused,enabled,focusable,expandable,collapsed|caret=127.0.0.2|"_s));
    }
};

int main(int argc, char *argv[])
{
    // Under AddressSanitizer the X server's keyboard library needs its suppression; the
    // sanitizer reads its options only as a process starts, so the test starts again.
    const char *sanitizer = std::getenv("ASAN_OPTIONS");
    if (sanitizer && std::string(sanitizer).find("asan.supp") == std::string::npos) {
        const std::string options = std::string(sanitizer) + ":suppressions=" ZENKARO_TEST_SOURCE_DIR "/asan.supp";
        setenv("ASAN_OPTIONS", options.c_str(), 1);
        execv("/proc/self/exe", argv);
        return 1;
    }
    OwnDesktop desktop;
    const std::string failure = desktop.Start();
    if (!failure.empty()) {
        std::fprintf(stderr, "No screen reader's buses: %s\n", failure.c_str());
        return 1;
    }
    QApplication app(argc, argv);
    ScreenReaderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screen_reader.moc"
