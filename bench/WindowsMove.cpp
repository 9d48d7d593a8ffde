// SPDX-License-Identifier: MIT
#include "Bench.h"
#include "GuestMove.h"
#include "WindowsBuild.h"

#include "app/Unit1.h"
#include "network/page/WebGuest.h"
#include "support/TestSupport.h"
#include "windows/Wine.h"
#include "windows/WindowsPlayer.h"

namespace bench {
namespace {

constexpr int kRounds = 30;
constexpr double kGoalRatio = 1.3;

} // namespace

// A guest copy of the Windows build under Wine against a guest copy of this build, each in
// a process of its own joining the same host window of this process in turn and playing
// the centre a moment after the host's first move, kRounds times over loopback: the move
// timed from the release of the guest's cell, as the copy tells it, to the host's board.
QList<Result> windowsMove(const Settings &)
{
    windowsBuild();
    WinePrefix windows;
    require(windows.error().isEmpty(), "the Wine prefix could not be made");
    const quint16 port = freePort();
    auto host = makeForm(port);
    host->WebGuest1->Port = freePort();
    MoveWatch watch(*host);
    const auto linuxGuest = guestCopy(*host, port, PlayerProcess::thisBuild());
    const auto windowsGuest = guestCopy(*host, port, windowsPlayer(windows));

    QList<double> windowsJoin, windowsMoves, windowsHost, linuxJoin, linuxMoves, linuxHost;
    for (int round = 0; round < kRounds; ++round) {
        // Each goes first in turn.
        const bool windowsFirst = round % 2 == 0;
        const Round first = copyRound(*host, windowsFirst ? *windowsGuest : *linuxGuest, watch);
        const Round second = copyRound(*host, windowsFirst ? *linuxGuest : *windowsGuest, watch);
        const Round &fromWindows = windowsFirst ? first : second;
        const Round &fromLinux = windowsFirst ? second : first;
        windowsJoin << fromWindows.joinMs;
        windowsMoves << fromWindows.moveMs;
        windowsHost << fromWindows.hostMs;
        linuxJoin << fromLinux.joinMs;
        linuxMoves << fromLinux.moveMs;
        linuxHost << fromLinux.hostMs;
    }
    QList<double> windowsWay, linuxWay;
    for (int round = 0; round < kRounds; ++round) {
        windowsWay << windowsMoves[round] - windowsHost[round];
        linuxWay << linuxMoves[round] - linuxHost[round];
    }

    Result move;
    move.name = QStringLiteral("Windows guest under Wine: click on its cell to the Linux host's board, median of %1").arg(kRounds);
    move.unit = QStringLiteral("ms");
    move.measured = median(windowsMoves);
    move.baseline = median(linuxMoves);
    move.goal = QStringLiteral("<= %1x Linux guest").arg(kGoalRatio);
    move.pass = move.measured <= kGoalRatio * move.baseline;
    move.notes << QStringLiteral("the Windows build's test player under Wine against this build's, each clicking %1 ms after "
                                 "its turn came, interleaved; slowest %2 ms from Windows, %3 ms from Linux")
                      .arg(kThinkingMilliseconds)
                      .arg(percentile(windowsMoves, 1.0), 0, 'f', 2)
                      .arg(percentile(linuxMoves, 1.0), 0, 'f', 2)
               << QStringLiteral("the guest's way to the host's socket (its program, Wine's sockets and loopback): median "
                                 "%1 ms from Windows, %2 ms from Linux")
                      .arg(median(windowsWay), 0, 'f', 2)
                      .arg(median(linuxWay), 0, 'f', 2)
               << QStringLiteral("the host's part, its socket's wake-up to its board: median %1 ms for Windows, %2 ms for Linux")
                      .arg(median(windowsHost), 0, 'f', 2)
                      .arg(median(linuxHost), 0, 'f', 2)
               << QStringLiteral("for information, the join from the guest's click on \"Podłącz się do gry\": median %1 ms "
                                 "from Windows, %2 ms from Linux")
                      .arg(median(windowsJoin), 0, 'f', 1)
                      .arg(median(linuxJoin), 0, 'f', 1);
    return {move};
}

} // namespace bench
