// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "support/OwnNetwork.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <utility>

#include <unistd.h>

namespace {

// Returns what follows the first colon on the first line that starts with prefix, or an empty
// string when the file cannot be opened or no line matches.
QString firstLineOf(const QString &path, const QString &prefix)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Files under /proc report no size, so read until a line comes back empty.
    for (QByteArray raw = file.readLine(); !raw.isEmpty(); raw = file.readLine()) {
        // A blank line still holds its newline here, so it does not end the loop; only a read that
        // returns nothing does.
        const QString line = QString::fromUtf8(raw).trimmed();
        // With prefix "model name", the line "model name : CPU: 8 cores" leaves " : CPU: 8 cores";
        // section 1 onwards is everything after the first colon, so the result is "CPU: 8 cores"
        // with its later colon kept.
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).section(QLatin1Char(':'), 1).trimmed();
    }
    return {};
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("?");
    return QString::fromUtf8(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

void print(const bench::Result &result)
{
    // A baseline of zero or less has no meaningful ratio and would divide by zero, so a dash is
    // printed. Otherwise 3.0 measured against 2.0 gives "1.50x". The ratio is only shown: PASS or
    // FAIL comes from the result's own flag.
    const QString ratio = result.baseline > 0 ? QStringLiteral("%1x").arg(result.measured / result.baseline, 0, 'f', 2)
                                              : QStringLiteral("-");
    std::printf("%s\n", qPrintable(result.name));
    std::printf("  measured %10.3f %s   baseline %10.3f %s   ratio %8s   goal %-14s %s\n", result.measured,
                qPrintable(result.unit), result.baseline, qPrintable(result.unit), qPrintable(ratio),
                qPrintable(result.goal), result.pass ? "PASS" : "FAIL");
    for (const QString &note : result.notes)
        std::printf("    %s\n", qPrintable(note));
    // Into a pipe or a file stdout is buffered in blocks. Flushing after each result shows it at
    // once and keeps it if a later benchmark crashes.
    std::fflush(stdout);
}

// The offscreen platform warns on every window that adjusts its size hints; that says
// nothing about the program and would bury the figures.
void quietOffscreen(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Only this warning is dropped; everything else goes to stderr in Qt's usual format, apart
    // from the figures on stdout.
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

// Whether the command line chooses a benchmark that changes the network (the LAN's, the
// resumption's and the router's), by name or by naming none; every argument but the
// options and their numbers names a benchmark.
bool networkChosen(int argc, char *argv[])
{
    // This runs before QApplication and the option parser exist, so it reads the raw arguments.
    bool named = false;
    for (int n = 1; n < argc; ++n) {
        const QString argument = QString::fromLocal8Bit(argv[n]);
        if (argument == QStringLiteral("lan") || argument == QStringLiteral("resume") || argument == QStringLiteral("pinhole")
            || argument == QStringLiteral("router") || argument == QStringLiteral("winstart") || argument == QStringLiteral("winmove"))
            return true;
        // An option's value may stand as an argument of its own, and must not pass for a
        // benchmark's name. "--moves 5000" names nothing, so every benchmark will run and the
        // answer is true; "--moves 5000 chat" names only chat, so it is false.
        bool number = false;
        argument.toInt(&number);
        named = named || (!argument.startsWith(QLatin1Char('-')) && !number);
    }
    return !named;
}

} // namespace

// Exits with 0 when no goal was missed, 1 when one was missed or a benchmark threw, and 2 when a
// count is too small or a name is unknown.
int main(int argc, char *argv[])
{
    // The LAN benchmark starts an Avahi daemon of its own, which must neither see nor
    // disturb the machine's LAN, the resumption's drops packets, the router's builds a
    // home router and the Windows program's run Wine's servers; the namespaces are made
    // before any thread starts.
    if (::geteuid() == 0 && networkChosen(argc, argv))
        EnterOwnNetwork();
    // QApplication picks its platform plugin while it is constructed, so the variable has to be
    // set before that. A platform already given in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quietOffscreen);
    QApplication application(argc, argv);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zenkaro Online benchmarks; exits with 1 when a goal is missed."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("benchmark"),
                                 QStringLiteral("startup, move, first, chat, codepage, idle, web, webidle, winstart, winmove, lan, resume, lid, pinhole or router; every one when none is named."),
                                 QStringLiteral("[benchmark...]"));
    const QCommandLineOption moves(QStringLiteral("moves"), QStringLiteral("Moves to measure (at least 1000)."),
                                   QStringLiteral("count"), QStringLiteral("2000"));
    const QCommandLineOption runs(QStringLiteral("runs"), QStringLiteral("Start-up runs of each window."),
                                  QStringLiteral("count"), QStringLiteral("50"));
    const QCommandLineOption drops(QStringLiteral("drops"), QStringLiteral("Drops to resume from (at least 3)."),
                                   QStringLiteral("count"), QStringLiteral("10"));
    const QCommandLineOption lids(QStringLiteral("lids"), QStringLiteral("Lids closed for a minute and opened (at least 2)."),
                                  QStringLiteral("count"), QStringLiteral("6"));
    parser.addOption(moves);
    parser.addOption(runs);
    parser.addOption(drops);
    parser.addOption(lids);
    // Ends the program itself on --help or on an option it does not know, so the code below sees
    // only options that parsed.
    parser.process(application);

    bench::Settings settings;
    // toInt() gives 0 for text that is no number, and 0 is below each of the four minimums.
    // "--moves abc" therefore ends in the message below with exit code 2.
    settings.moves = parser.value(moves).toInt();
    settings.startRuns = parser.value(runs).toInt();
    settings.drops = parser.value(drops).toInt();
    settings.lids = parser.value(lids).toInt();
    if (settings.moves < 1000 || settings.startRuns < 1 || settings.drops < 3 || settings.lids < 2) {
        std::fprintf(stderr, "zenkaro-bench: --moves must be at least 1000, --runs at least 1, --drops at least 3 and --lids at least 2\n");
        return 2;
    }

    // Pairs each name with a call that is made only when the loop below reaches it. The calls hold
    // settings by reference, so the table must not outlive it. Benchmarks that give a single
    // Result wrap it in a list, so that all share one signature. The table's order is the order of
    // running, whatever order the command line has.
    const QList<std::pair<QString, std::function<QList<bench::Result>()>>> benchmarks {
        // Start-up first: a program starts in a fresh process, before any flood has grown the heap.
        {QStringLiteral("startup"), [&] { return QList<bench::Result> {bench::startUp(settings)}; }},
        {QStringLiteral("move"), [&] { return QList<bench::Result> {bench::moveLatency(settings)}; }},
        {QStringLiteral("first"), [&] { return QList<bench::Result> {bench::firstMove(settings)}; }},
        {QStringLiteral("chat"), [&] { return bench::chatFlood(settings); }},
        {QStringLiteral("codepage"), [&] { return bench::codepage(settings); }},
        {QStringLiteral("idle"), [&] { return QList<bench::Result> {bench::idle(settings)}; }},
        {QStringLiteral("web"), [&] { return bench::webGuest(settings); }},
        {QStringLiteral("webidle"), [&] { return QList<bench::Result> {bench::webIdle(settings)}; }},
        {QStringLiteral("winstart"), [&] { return bench::windowsStartUp(settings); }},
        {QStringLiteral("winmove"), [&] { return bench::windowsMove(settings); }},
        {QStringLiteral("lan"), [&] {
             // Without the variable the benchmark is not run. The empty list it returns prints no
             // result and leaves allPassed alone, so a skip does not count as a missed goal; the
             // same holds for the other three checks of this kind.
             if (qEnvironmentVariableIsEmpty("ZENKARO_IN_NAMESPACE")) {
                 std::printf("lan: skipped: its own network for the Avahi daemon needs root\n");
                 return QList<bench::Result> {};
             }
             return QList<bench::Result> {bench::lanCrowd(settings)};
         }},
        {QStringLiteral("resume"), [&] {
             if (qEnvironmentVariableIsEmpty("ZENKARO_IN_NAMESPACE")) {
                 std::printf("resume: skipped: its own network for dropping packets needs root\n");
                 return QList<bench::Result> {};
             }
             return bench::resume(settings);
         }},
        {QStringLiteral("lid"), [&] { return QList<bench::Result> {bench::lidOpened(settings)}; }},
        {QStringLiteral("pinhole"), [&] {
             if (qEnvironmentVariableIsEmpty("ZENKARO_IN_NAMESPACE")) {
                 std::printf("pinhole: skipped: its own network for the home router needs root\n");
                 return QList<bench::Result> {};
             }
             return bench::pinhole(settings);
         }},
        {QStringLiteral("router"), [&] {
             if (qEnvironmentVariableIsEmpty("ZENKARO_IN_NAMESPACE")) {
                 std::printf("router: skipped: its own network for the home router needs root\n");
                 return QList<bench::Result> {};
             }
             return QList<bench::Result> {bench::routerClose(settings)};
         }},
    };
    const QStringList chosen = parser.positionalArguments();
    for (const QString &name : chosen) {
        // All names are checked before anything is measured, so a misspelt last name is reported
        // at once and not after the others have run.
        if (std::none_of(benchmarks.begin(), benchmarks.end(), [&](const auto &b) { return b.first == name; })) {
            std::fprintf(stderr, "zenkaro-bench: unknown benchmark '%s'\n", qPrintable(name));
            return 2;
        }
    }

    // The platform's name and the event dispatcher are known only once the QApplication exists.
    std::printf("Machine: %s, %d logical CPUs, load average %s; Qt %s, platform %s, event dispatcher %s\n\n",
                qPrintable(firstLineOf(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name"))),
                QThread::idealThreadCount(), qPrintable(loadAverage()), qVersion(),
                qPrintable(QGuiApplication::platformName()),
                QAbstractEventDispatcher::instance()->metaObject()->className());

    bool allPassed = true;
    for (const auto &[name, run] : benchmarks) {
        // A name given twice still runs once, since the loop goes over the table and only asks
        // whether the name was chosen.
        if (!chosen.isEmpty() && !chosen.contains(name))
            continue;
        // Taken before run(), because the benchmark itself raises the load.
        const QString loadBefore = loadAverage();
        try {
            // run() finishes all its measurements before the first result is printed. Each result
            // is copied, so that the note can be added to it.
            for (bench::Result result : run()) {
                result.notes << QStringLiteral("load average before this benchmark: %1").arg(loadBefore);
                print(result);
                allPassed = allPassed && result.pass;
            }
        } catch (const std::exception &error) {
            // A benchmark that throws counts as a missed goal, but the ones after it still run.
            // Nothing of its results is printed, since run() never returned them.
            std::printf("%s: could not be measured: %s  FAIL\n", qPrintable(name), error.what());
            allPassed = false;
        }
        std::printf("\n");
    }
    std::printf("Load average at the end: %s\n%s\n", qPrintable(loadAverage()),
                allPassed ? "Every goal met." : "At least one goal missed.");
    return allPassed ? 0 : 1;
}
