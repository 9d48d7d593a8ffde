// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class TForm1;

namespace bench {

using Clock = std::chrono::steady_clock;

// One benchmark's outcome: the program's figure and its baseline, measured side by side.
struct Result {
    QString name;
    QString unit;
    double measured = 0;
    double baseline = 0;
    QString goal;
    bool pass = false;
    QStringList notes;
};

struct Settings {
    int moves = 2000;
    int startRuns = 50;
    int idleSeconds = 5;
    int drops = 10;
    int lids = 6;
};

Result moveLatency(const Settings &settings);
// Two windows that keep games across a drop, joined afresh for each measurement.
Result firstMove(const Settings &settings);
QList<Result> chatFlood(const Settings &settings);
// The chat's Windows-1250 conversion against Qt's converter, where Qt has one.
QList<Result> codepage(const Settings &settings);
Result startUp(const Settings &settings);
Result idle(const Settings &settings);
// Needs the process in network and mount namespaces of its own (support/OwnNetwork.h).
Result lanCrowd(const Settings &settings);
// Drops the game's packets with nftables: needs the process in namespaces of its own.
QList<Result> resume(const Settings &settings);
// Builds the home router of the tests and runs miniupnpd: needs the process in namespaces
// of its own.
QList<Result> pinhole(const Settings &settings);
// Stops and continues a player's process (support/PlayerProcess.h).
Result lidOpened(const Settings &settings);
// Builds a home router with its own namespaces (support/home-router.sh): needs the process
// in namespaces of its own, and mounts over their /run, so it comes after the others.
Result routerClose(const Settings &settings);
// The home router's network of support/home-router.sh, built once in this process's
// namespaces and shared by the benchmarks that use it: a second build would find its links.
bool homeRouterNetwork();
// Starts Debian's Chromium.
QList<Result> webGuest(const Settings &settings);
// Starts Debian's Chromium; waits out two minutes between games.
Result webIdle(const Settings &settings);
// Run the Windows build's programs under Wine, in a prefix of their own; without a Windows
// build they say so and measure nothing.
QList<Result> windowsStartUp(const Settings &settings);
QList<Result> windowsMove(const Settings &settings);

double microseconds(Clock::duration duration);
double milliseconds(Clock::duration duration);
double median(QList<double> values);
double percentile(QList<double> values, double fraction);

// CPU time used so far by every thread of this process.
Clock::duration processCpuTime();

// Highest resident set size of this process so far, in MiB.
double peakResidentMiB();

// A host form and a guest form on one free port, joined over loopback as two players would.
struct FormPair {
    std::unique_ptr<TForm1> host;
    std::unique_ptr<TForm1> guest;
};
FormPair joinedForms();

} // namespace bench
