// SPDX-License-Identifier: MIT
#include "Bench.h"
#include "GuestMove.h"

#include "network/page/WebGuest.h"
#include "network/resume/ResumeChannel.h"
#include "support/Browser.h"
#include "support/PlayerProcess.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QTest>
#include <QWebSocket>

namespace bench {
namespace {

constexpr int kRounds = 30;
constexpr double kGoalMs = 300;
constexpr double kGoalRatio = 1.5;

// The host waits; the guest joins and, after the host's first move, plays the centre.
Round browserRound(TForm1 &host, Browser &browser, MoveWatch &move)
{
    QTest::mouseClick(host.Button1, Qt::LeftButton);
    const auto requested = WallClock::now();
    require(browser.open(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(host.WebGuest1->Port))), "the page did not load");
    require(waitPromptly([&] { return host.ServerSocket1->ActiveConnections() == 1; }, 5000), "the page did not join");
    const auto joined = WallClock::now();
    QTest::mouseClick(host.b1, Qt::LeftButton);
    require(browser.waitFor(QStringLiteral("document.getElementById('b5').getAttribute('aria-disabled') === 'false'")), "the page's turn did not come");
    // The click's dispatch to the page, seen first of all its listeners, and the event's own
    // time, which includes the browser routing the input to the page.
    require(browser.evaluate(QStringLiteral("window.addEventListener('click', e => { window.zkDispatchedAt ="
                                            " performance.timeOrigin + performance.now(); window.zkEventAt ="
                                            " performance.timeOrigin + e.timeStamp; }, {capture: true, once: true}); true"))
                .toBool(),
            "the page could not be watched");
    const auto *page = host.ServerSocket1->Connections(0)->findChild<QWebSocket *>();
    require(page != nullptr, "the page's WebSocket was not found");
    move.arm(*page);
    QTest::qWait(kThinkingMilliseconds);
    require(browser.click(QStringLiteral("#b5")), "the page's cell could not be clicked");
    require(waitPromptly([&] { return move.taken.at.has_value(); }, 5000), "the page's move did not arrive");
    const double dispatchedAt = browser.evaluate(QStringLiteral("window.zkDispatchedAt")).toDouble();
    const double eventAt = browser.evaluate(QStringLiteral("window.zkEventAt")).toDouble();
    // The page's player leaves as the copy's does, by its "Przerwij": a page that is only
    // navigated away from is a drop, held for the player to come back.
    require(browser.click(QStringLiteral("#bConnect")), "the page's Przerwij could not be clicked");
    require(waitPromptly([&] { return !host.ServerSocket1->Active(); }, 5000), "the host did not see the page leave");
    require(browser.open(QUrl(QStringLiteral("about:blank"))), "the page could not be left");
    const double takenAt = epochMs(*move.taken.at);
    return {milliseconds(joined - requested), takenAt - dispatchedAt, move.hostMs(), takenAt - eventAt};
}

} // namespace

// A guest in a browser against a guest copy in a process of its own, each joining and
// playing the centre a moment after the host's first move, kRounds times over loopback:
// joining measured from the page's request (the copy's click on "Podłącz się do gry"), the
// move from the click reaching the guest's cell to the host's board showing it. The page's
// times are the browser's, on the same wall clock.
QList<Result> webGuest(const Settings &)
{
    Browser browser;
    require(browser.isReady(), "Chromium did not start");
    const quint16 port = freePort();
    auto host = makeForm(port);
    host->WebGuest1->Port = freePort();
    MoveWatch watch(*host);
    const auto guest = guestCopy(*host, port, PlayerProcess::thisBuild());

    QList<double> browserJoin, browserMove, browserHost, browserInput, copyJoin, copyMove, copyHost;
    for (int round = 0; round < kRounds; ++round) {
        const Round web = browserRound(*host, browser, watch);
        browserJoin << web.joinMs;
        browserMove << web.moveMs;
        browserHost << web.hostMs;
        browserInput << web.inputMs;
        const Round copy = copyRound(*host, *guest, watch);
        copyJoin << copy.joinMs;
        copyMove << copy.moveMs;
        copyHost << copy.hostMs;
    }

    Result join;
    join.name = QStringLiteral("web guest: page requested to joined, median of %1").arg(kRounds);
    join.unit = QStringLiteral("ms");
    join.measured = median(browserJoin);
    join.baseline = median(copyJoin);
    join.goal = QStringLiteral("slowest < %1 ms").arg(kGoalMs);
    join.pass = percentile(browserJoin, 1.0) < kGoalMs;
    join.notes << QStringLiteral("slowest %1 ms (the first load starts the page's renderer); baseline: a guest copy's join")
                      .arg(percentile(browserJoin, 1.0), 0, 'f', 1);

    QList<double> browserWay, copyWay;
    for (int round = 0; round < kRounds; ++round) {
        browserWay << browserMove[round] - browserHost[round];
        copyWay << copyMove[round] - copyHost[round];
    }
    Result move;
    move.name = QStringLiteral("web guest: click on the guest's cell to the host's board, median of %1").arg(kRounds);
    move.unit = QStringLiteral("ms");
    move.measured = median(browserMove);
    move.baseline = median(copyMove);
    move.goal = QStringLiteral("< %1 ms, <= %2x").arg(kGoalMs).arg(kGoalRatio);
    move.pass = percentile(browserMove, 1.0) < kGoalMs && move.measured <= kGoalRatio * move.baseline;
    move.notes << QStringLiteral("from the click's dispatch to the page's listeners (a copy: to its cell's release), "
                                 "%1 ms after the turn came; slowest %2 ms from a browser, %3 ms from a copy")
                      .arg(kThinkingMilliseconds)
                      .arg(percentile(browserMove, 1.0), 0, 'f', 2)
                      .arg(percentile(copyMove, 1.0), 0, 'f', 2)
               << QStringLiteral("the guest's way to the host's socket: median %1 ms from the page (the browser's script, "
                                 "its processes and loopback), %2 ms from a copy")
                      .arg(median(browserWay), 0, 'f', 2)
                      .arg(median(copyWay), 0, 'f', 2)
               << QStringLiteral("the host's part, its socket's wake-up to its board: median %1 ms for the page, %2 ms for a copy")
                      .arg(median(browserHost), 0, 'f', 2)
                      .arg(median(copyHost), 0, 'f', 2)
               << QStringLiteral("from the browser's own time of the input event, its routing to the page included: "
                                 "median %1 ms, slowest %2 ms")
                      .arg(median(browserInput), 0, 'f', 2)
                      .arg(percentile(browserInput, 1.0), 0, 'f', 2);
    return {join, move};
}

} // namespace bench
