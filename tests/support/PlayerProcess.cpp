// SPDX-License-Identifier: MIT
#include "support/PlayerProcess.h"

#include "support/Resumable.h"

#include "network/page/WebGuest.h"
#include "platform/WinSocket.h"

#include <QTest>

#include <csignal>

// Returns as soon as the process is asked to start, so a caller learns that the host is up from
// its printed lines, through waitFor(). The player reads its arguments by position: role, game
// port, page port, hold, silence.
std::unique_ptr<PlayerProcess> PlayerProcess::host(quint16 gamePort, quint16 pagePort, int holdMilliseconds,
                                                   int silenceMilliseconds, bool askRouter)
{
    QStringList arguments {QStringLiteral("host"), QString::number(gamePort), QString::number(pagePort),
                           QString::number(holdMilliseconds), QString::number(silenceMilliseconds)};
    // The player takes this option out before it counts its arguments, so its place in the list
    // does not matter.
    if (askRouter)
        arguments << QStringLiteral("--internet");
    return std::unique_ptr<PlayerProcess>(new PlayerProcess(arguments));
}

std::unique_ptr<PlayerProcess> PlayerProcess::join(const QString &address, quint16 gamePort, quint16 pagePort,
                                                   int holdMilliseconds, int silenceMilliseconds)
{
    // The address comes right after the role here; the player removes it and then reads the same
    // four numbers as for a host.
    return std::unique_ptr<PlayerProcess>(new PlayerProcess({QStringLiteral("join"), address, QString::number(gamePort),
                                                             QString::number(pagePort), QString::number(holdMilliseconds),
                                                             QString::number(silenceMilliseconds)}));
}

PlayerProcess::PlayerProcess(const QStringList &arguments)
{
    // Only standard output is left to read(), so the player's error text goes to the test's own
    // error output and never mixes with the lines.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // A desktop starts the program with the signals' own actions; a test run in the
    // background of a shell has SIGINT ignored, which the child would inherit.
    m_process.setChildProcessModifier([] {
        // Runs in the child just before the program is loaded, so the test process keeps its own
        // signal actions.
        for (const int number : {SIGTERM, SIGINT, SIGHUP})
            std::signal(number, SIG_DFL);
    });
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &PlayerProcess::read);
    m_process.start(QStringLiteral(ZENKARO_TEST_PLAYER), arguments);
}

PlayerProcess::~PlayerProcess()
{
    // Waiting below can still take in output and emit readyRead; cut off first, it no longer
    // reaches read() on an object being destroyed.
    m_process.disconnect(this);
    m_process.kill();
    m_process.waitForFinished(kTimeout);
}

void PlayerProcess::command(const QString &line)
{
    // The newline ends the command for the player, which reads line by line. Nothing here waits
    // for it to be obeyed.
    m_process.write((line + QLatin1Char('\n')).toUtf8());
}

void PlayerProcess::stop()
{
    sendSignal(SIGSTOP);
}

void PlayerProcess::resume()
{
    sendSignal(SIGCONT);
}

// Never to pid 0, which is this process's whole group.
void PlayerProcess::sendSignal(int number)
{
    if (const qint64 pid = m_process.processId(); pid > 0)
        ::kill(pid_t(pid), number);
}

int PlayerProcess::waitForExit(int timeout)
{
    waitPromptly([&] { return m_process.state() == QProcess::NotRunning; }, timeout);
    // A process ended by an uncaught signal counts as a crash for QProcess, so it gives -1, as a
    // timeout does.
    if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
        return -1;
    return m_process.exitCode();
}

void PlayerProcess::read()
{
    const Clock::time_point at = Clock::now();
    // A read can end inside a line, or inside a UTF-8 letter, so bytes are kept until their
    // newline comes: "sta" and then "tus: a\nbo" give the line "status: a" and leave "bo".
    m_partial += m_process.readAllStandardOutput();
    for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n')) {
        m_lines.append({QString::fromUtf8(m_partial.first(end)), at});
        m_partial.remove(0, end + 1);
    }
}

qsizetype PlayerProcess::waitFor(const QString &start, qsizetype from, int timeout)
{
    const auto found = [&] {
        for (qsizetype n = from; n < m_lines.size(); ++n) {
            if (m_lines[n].text.startsWith(start))
                return n;
        }
        return qsizetype(-1);
    };
    waitPromptly([&] { return found() >= 0 || m_process.state() == QProcess::NotRunning; }, timeout);
    // Searched once more, so that a line that came together with the process's end still counts.
    return found();
}

QStringList PlayerProcess::texts(const QString &prefix, qsizetype from) const
{
    QStringList result;
    for (const Line &line : m_lines.mid(from)) {
        if (line.text.startsWith(prefix))
            result << line.text.mid(prefix.size());
    }
    return result;
}

QString PlayerProcess::board()
{
    // Only lines from this index on can be the answer: with 12 lines so far, the search starts at
    // index 12 and passes over earlier boards.
    const qsizetype before = m_lines.size();
    command(QStringLiteral("board"));
    waitPromptly([&] { return !texts(QStringLiteral("board: "), before).isEmpty() || m_process.state() == QProcess::NotRunning; });
    return texts(QStringLiteral("board: "), before).value(0);
}

QString PlayerProcess::transcript() const
{
    QStringList result;
    for (const Line &line : m_lines)
        result << line.text;
    if (m_process.state() == QProcess::NotRunning)
        result << (m_process.exitStatus() == QProcess::CrashExit ? QStringLiteral("(the process crashed)")
                                                                 : QStringLiteral("(the process exited with %1)").arg(m_process.exitCode()));
    return result.join(QLatin1Char('\n'));
}

ProcessGame::ProcessGame(Side processSide, int holdMilliseconds, int silenceMilliseconds)
    : processSide(processSide)
    , holdMilliseconds(holdMilliseconds)
    , silenceMilliseconds(silenceMilliseconds)
{
    // Both ends need the same ports before either starts. A hosting process is told free ones
    // picked here; a hosting window is made first and its ports are read from it.
    if (processSide == Side::Host) {
        gamePort = freePort();
        pagePort = freePort();
        window = makeResumableGuest(gamePort, pagePort, holdMilliseconds, silenceMilliseconds);
    } else {
        window = makeResumableHost(holdMilliseconds, silenceMilliseconds);
        gamePort = window->ServerSocket1->Port;
        pagePort = window->WebGuest1->Port;
    }
}

bool ProcessGame::start()
{
    if (processSide == Side::Host) {
        player = PlayerProcess::host(gamePort, pagePort, holdMilliseconds, silenceMilliseconds);
        // The guest asks the page's port as soon as it has joined.
        if (player->waitFor(QStringLiteral("status: W przeglądarce: ")) < 0)
            return false;
        window->eSerwerHost->setText(QStringLiteral("127.0.0.1"));
        QTest::mouseClick(window->bConnect, Qt::LeftButton);
    } else {
        // The window must host before the process is started, as the player connects without
        // waiting for a command.
        QTest::mouseClick(window->Button1, Qt::LeftButton);
        player = PlayerProcess::join(QStringLiteral("127.0.0.1"), gamePort, pagePort, holdMilliseconds, silenceMilliseconds);
    }
    // The search starts at the first line, so a "resumable" printed early is found too. Each end
    // has its own timeout, one after the other.
    return player->waitFor(QStringLiteral("resumable")) >= 0
        && QTest::qWaitFor([this] { return windowConnection() && windowConnection()->Resumable(); }, kTimeout);
}

TCustomWinSocket *ProcessGame::windowConnection() const
{
    return processSide == Side::Host ? window->ClientSocket1->Socket() : hostSeat(*window);
}
