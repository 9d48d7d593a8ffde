// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "support/TestSupport.h"

#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <stdexcept>

#include <ctime>
#include <sys/resource.h>

namespace bench {
namespace {

// Measures how much CPU time the process uses while nothing happens, first with two connected raw
// sockets as the baseline, then with a joined pair of game windows. Both go through the same timed
// wait, which takes its readings on either side of an event loop. Each setup lives in its own
// scope, so the sockets are gone before the windows are built. The pass mark looks at the windows'
// process time alone.
constexpr double kGoalMs = 10;

struct IdleFigures {
    double cpuMs = 0;
    double mainThreadCpuMs = 0;
    long wakeUps = 0;
};

Clock::duration threadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

long voluntarySwitches()
{
    rusage usage {};
    // RUSAGE_SELF sums over all threads of the process, unlike the clock above, which covers the
    // calling thread.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// Lets the event loop sleep for the given time and counts what the process used meanwhile.
// A thread that sleeps and wakes up again counts one voluntary context switch; the timer
// that ends the wait accounts for one of them.
IdleFigures idleFor(int seconds)
{
    // Lets events left over from the setup run out before the first reading, so they are not
    // charged to the idle time.
    QTest::qWait(500);
    IdleFigures figures;
    QEventLoop loop;
    QTimer::singleShot(seconds * 1000, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    const Clock::duration before = processCpuTime();
    const Clock::duration mainBefore = threadCpuTime();
    const long switchesBefore = voluntarySwitches();
    loop.exec();
    // Read in the reverse order of the readings before the loop, so the switch count lies
    // innermost and the process time encloses the thread time.
    figures.wakeUps = voluntarySwitches() - switchesBefore;
    figures.mainThreadCpuMs = milliseconds(threadCpuTime() - mainBefore);
    figures.cpuMs = milliseconds(processCpuTime() - before);
    return figures;
}

} // namespace

Result idle(const Settings &settings)
{
    IdleFigures raw;
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000))
            throw std::runtime_error("the raw sockets could not connect");
        // Declared after the server, its parent, so it is deleted first and the server does not
        // delete it again.
        std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
        raw = idleFor(settings.idleSeconds);
    }

    IdleFigures game;
    {
        FormPair forms = joinedForms();
        game = idleFor(settings.idleSeconds);
        // A broken connection could make the idle figures look good, so the controls' enabled
        // state is checked after the wait.
        if (!forms.host->b1->isEnabled() || !forms.guest->Edit1->isEnabled())
            throw std::runtime_error("the forms lost their connection while idle");
    }

    Result result;
    result.name = QStringLiteral("Idle, host and joined guest, CPU time over %1 s").arg(settings.idleSeconds);
    result.unit = QStringLiteral("ms");
    result.measured = game.cpuMs;
    result.baseline = raw.cpuMs;
    result.goal = QStringLiteral("< %1 ms").arg(kGoalMs);
    result.pass = result.measured < kGoalMs;
    result.notes << QStringLiteral("baseline: two joined raw QTcpSockets idle for as long in the same event loop");
    result.notes << QStringLiteral("of which the main thread: forms %1 ms, raw %2 ms")
                        .arg(game.mainThreadCpuMs, 0, 'f', 3)
                        .arg(raw.mainThreadCpuMs, 0, 'f', 3);
    result.notes << QStringLiteral("wake-ups (voluntary context switches of the process) while idle: forms %1, raw %2")
                        .arg(game.wakeUps)
                        .arg(raw.wakeUps);
    return result;
}

} // namespace bench
