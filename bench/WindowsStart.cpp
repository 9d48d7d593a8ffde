// SPDX-License-Identifier: MIT
#include "Bench.h"
#include "GuestMove.h"
#include "WindowsBuild.h"

#include "app/Unit1.h"
#include "support/TestSupport.h"
#include "windows/Wine.h"
#include "windows/WindowsPlayer.h"

#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <stdexcept>

namespace bench {
namespace {

constexpr int kWarmUp = 3;
constexpr double kGoalRatio = 1.3;
// Qt's own lines as it loads the screen's plugin, and as it flushes a window's first painted
// frame to the screen: both programs tell them alike, and neither prints anything of its own
// when its window shows.
const QByteArray kPlatform("qt.qpa.plugin: init_platform");
const QByteArray kFlushed("qt.widgets.painting: Flushing");

// Seconds on the program's own clock, which each of its log lines begins with.
double loggedAt(const QByteArray &output, const QByteArray &line)
{
    const qsizetype at = output.indexOf(line);
    const qsizetype start = output.lastIndexOf('\n', at) + 1;
    return output.mid(start, at - start).trimmed().toDouble();
}

struct Start {
    double totalMs = 0;
    // From Qt's choosing its screen to the first frame: the rest is the process's start under
    // Wine, its libraries' loading and what the program does before its QApplication.
    double inQtMs = 0;
};

// From starting the Windows program under Wine to its first frame on the screen.
Start timeToFirstFrame(const QProcessEnvironment &environment, const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray output;
    std::optional<Clock::time_point> shown;
    QObject::connect(&process, &QProcess::readyRead, &process, [&] {
        output += process.readAll();
        if (!shown && output.contains(kFlushed))
            shown = Clock::now();
    });
    const Clock::time_point start = Clock::now();
    process.start(QStringLiteral(ZENKARO_WINE), QStringList {program} + arguments);
    waitPromptly([&] { return shown.has_value() || process.state() == QProcess::NotRunning; });
    process.kill();
    process.waitForFinished(kTimeout);
    if (!shown || !output.contains(kPlatform))
        throw std::runtime_error(qPrintable(QStringLiteral("%1 showed no frame: %2").arg(program, QString::fromLocal8Bit(output))));
    return {milliseconds(*shown - start), 1000 * (loggedAt(output, kFlushed) - loggedAt(output, kPlatform))};
}

} // namespace

// The Windows program and a bare Qt window, both from the Windows build and in the same
// folder, started in turn under Wine in one prefix whose Wine server keeps running, as a
// Windows computer's services do; each timed from its start to its first frame, as Qt logs it.
QList<Result> windowsStartUp(const Settings &settings)
{
    const QDir build = windowsBuild();
    int widgets = 0;
    QSize size;
    {
        TForm1 probe;
        probe.show();
        QCoreApplication::processEvents();
        widgets = int(probe.findChildren<QWidget *>().size());
        size = probe.size();
    }

    // Both programs load the same libraries and plugins from the same folder.
    QTemporaryDir folder;
    require(folder.isValid(), "no temporary folder for the programs");
    require(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), build.filePath(QStringLiteral("zenkaro/.")),
                                                      build.filePath(QStringLiteral("bench/zenkaro-bare-window.exe")), folder.path()})
                == 0,
            "the Windows build's programs could not be copied");
    const QString game = QDir(folder.path()).filePath(QStringLiteral("zenkaro.exe"));
    const QString bare = QDir(folder.path()).filePath(QStringLiteral("zenkaro-bare-window.exe"));
    const QStringList gameArguments {QStringLiteral("--no-internet"), QStringLiteral("--port"), QString::number(freePort())};
    const QStringList bareArguments {QString::number(widgets), QString::number(size.width()), QString::number(size.height())};

    WinePrefix windows;
    require(windows.error().isEmpty(), "the Wine prefix could not be made");
    QProcessEnvironment environment = windowsQt(windows);
    environment.insert(QStringLiteral("WINEQT_LOGGING_RULES"), QStringLiteral("qt.qpa.plugin.debug=true;qt.widgets.painting.info=true"));
    environment.insert(QStringLiteral("WINEQT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{category}: %{message}"));
    QProcess server;
    server.setProcessEnvironment(environment);
    server.start(QStringLiteral(ZENKARO_WINESERVER), {QStringLiteral("-p")});
    require(server.waitForFinished(kTimeout) && server.exitCode() == 0, "the Wine server did not start");

    QList<double> games, bares, gamesInQt, baresInQt;
    for (int n = 0; n < kWarmUp + settings.startRuns; ++n) {
        // Each goes first in turn.
        const bool gameFirst = n % 2 == 0;
        const Start first = gameFirst ? timeToFirstFrame(environment, game, gameArguments) : timeToFirstFrame(environment, bare, bareArguments);
        const Start second = gameFirst ? timeToFirstFrame(environment, bare, bareArguments) : timeToFirstFrame(environment, game, gameArguments);
        if (n < kWarmUp)
            continue;
        const Start &fromGame = gameFirst ? first : second;
        const Start &fromBare = gameFirst ? second : first;
        games << fromGame.totalMs;
        bares << fromBare.totalMs;
        gamesInQt << fromGame.inQtMs;
        baresInQt << fromBare.inQtMs;
    }

    Result result;
    result.name = QStringLiteral("Windows program under Wine, process start to its first frame (median)");
    result.unit = QStringLiteral("ms");
    result.measured = median(games);
    result.baseline = median(bares);
    result.goal = QStringLiteral("<= %1x bare window").arg(kGoalRatio);
    result.pass = result.measured <= kGoalRatio * result.baseline;
    result.notes << QStringLiteral("zenkaro.exe --no-internet against a bare Qt Widgets window of %1 plain QWidgets, %2x%3 "
                                   "(the game's window's widgets and size), from the same Windows build and folder, offscreen, "
                                   "both logging Qt's painting so that the first flush of the window is seen")
                        .arg(widgets)
                        .arg(size.width())
                        .arg(size.height())
               << QStringLiteral("%1 starts of each, interleaved, after %2 of each to warm up, in a fresh prefix whose Wine "
                                 "server keeps running between them")
                        .arg(games.size())
                        .arg(kWarmUp)
               << QStringLiteral("program: p10 %1 ms, p90 %2 ms; bare window: p10 %3 ms, p90 %4 ms")
                        .arg(percentile(games, 0.1), 0, 'f', 1)
                        .arg(percentile(games, 0.9), 0, 'f', 1)
                        .arg(percentile(bares, 0.1), 0, 'f', 1)
                        .arg(percentile(bares, 0.9), 0, 'f', 1)
               << QStringLiteral("of which, from Qt's loading its screen's plugin to the first frame, as each logs it: "
                                 "median %1 ms for the program (its window icon, window, fonts and first paint), %2 ms for the "
                                 "bare window; the rest, the process's start under Wine, its libraries and what comes before "
                                 "its QApplication: %3 ms and %4 ms")
                        .arg(median(gamesInQt), 0, 'f', 1)
                        .arg(median(baresInQt), 0, 'f', 1)
                        .arg(median(games) - median(gamesInQt), 0, 'f', 1)
                        .arg(median(bares) - median(baresInQt), 0, 'f', 1);
    return {result};
}

} // namespace bench
