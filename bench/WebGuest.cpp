// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "network/page/WebGuest.h"
#include "support/Browser.h"
#include "support/TestSupport.h"

#include <QEvent>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace bench {
namespace {

constexpr int kRounds = 30;
constexpr double kGoalMs = 300;
constexpr double kGoalRatio = 1.5;

using WallClock = std::chrono::system_clock;

// Milliseconds since the epoch: the browser's event times are on the same clock.
double epochMs(WallClock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

// Notes the moment the host's board has taken the guest's move: the board code is applied
// cell by cell from b1, and b9, left empty, opens last.
class BoardTaken : public QObject {
public:
    explicit BoardTaken(QPushButton *lastCell) { lastCell->installEventFilter(this); }
    std::optional<WallClock::time_point> at;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && static_cast<QWidget *>(watched)->isEnabled() && !at)
            at = WallClock::now();
        return false;
    }
};

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

struct Round {
    double joinMs = 0;
    double moveMs = 0;
    // From the moment the input reached the guest program, for the page.
    double inputMs = 0;
};

// The host waits; the guest joins and, after the host's first move, plays the centre.
Round browserRound(TForm1 &host, Browser &browser, BoardTaken &taken)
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
    taken.at.reset();
    require(browser.click(QStringLiteral("#b5")), "the page's cell could not be clicked");
    require(waitPromptly([&] { return taken.at.has_value(); }, 5000), "the page's move did not arrive");
    const double dispatchedAt = browser.evaluate(QStringLiteral("window.zkDispatchedAt")).toDouble();
    const double eventAt = browser.evaluate(QStringLiteral("window.zkEventAt")).toDouble();
    // The page's player leaves as the copy's does, by its "Przerwij": a page that is only
    // navigated away from is a drop, held for the player to come back.
    require(browser.click(QStringLiteral("#bConnect")), "the page's Przerwij could not be clicked");
    require(waitPromptly([&] { return !host.ServerSocket1->Active(); }, 5000), "the host did not see the page leave");
    require(browser.open(QUrl(QStringLiteral("about:blank"))), "the page could not be left");
    return {milliseconds(joined - requested), epochMs(*taken.at) - dispatchedAt, epochMs(*taken.at) - eventAt};
}

Round copyRound(TForm1 &host, TForm1 &guest, BoardTaken &taken)
{
    QTest::mouseClick(host.Button1, Qt::LeftButton);
    const auto requested = WallClock::now();
    QTest::mouseClick(guest.bConnect, Qt::LeftButton);
    require(waitPromptly([&] { return host.ServerSocket1->ActiveConnections() == 1; }, 5000), "the copy did not join");
    const auto joined = WallClock::now();
    QTest::mouseClick(host.b1, Qt::LeftButton);
    require(waitPromptly([&] { return guest.b5->isEnabled(); }, 5000), "the copy's turn did not come");
    std::optional<WallClock::time_point> clicked;
    const auto connection = QObject::connect(guest.b5, &QPushButton::released, [&] { clicked = WallClock::now(); });
    taken.at.reset();
    QTest::mouseClick(guest.b5, Qt::LeftButton);
    QObject::disconnect(connection);
    require(waitPromptly([&] { return taken.at.has_value(); }, 5000), "the copy's move did not arrive");
    QTest::mouseClick(guest.bConnect, Qt::LeftButton);
    require(waitPromptly([&] { return !host.ServerSocket1->Active(); }, 5000), "the host did not see the copy leave");
    return {milliseconds(joined - requested), epochMs(*taken.at) - epochMs(*clicked)};
}

} // namespace

// A guest in a browser against a guest copy, each joining and playing the centre after
// the host's first move, kRounds times over loopback: joining measured from the page's
// request (the copy's click on "Podłącz się do gry"), the move from the click reaching the
// guest's cell to the host's board showing it. The page's times are the browser's, on the
// same wall clock.
QList<Result> webGuest(const Settings &)
{
    Browser browser;
    require(browser.isReady(), "Chromium did not start");
    const quint16 port = freePort();
    auto host = makeForm(port);
    host->WebGuest1->Port = freePort();
    auto guest = makeForm(port);
    guest->eSerwerHost->setText(QStringLiteral("127.0.0.1"));
    BoardTaken taken(host->b9);

    QList<double> browserJoin, browserMove, browserInput, copyJoin, copyMove;
    for (int round = 0; round < kRounds; ++round) {
        const Round web = browserRound(*host, browser, taken);
        browserJoin << web.joinMs;
        browserMove << web.moveMs;
        browserInput << web.inputMs;
        const Round copy = copyRound(*host, *guest, taken);
        copyJoin << copy.joinMs;
        copyMove << copy.moveMs;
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

    Result move;
    move.name = QStringLiteral("web guest: click on the guest's cell to the host's board, median of %1").arg(kRounds);
    move.unit = QStringLiteral("ms");
    move.measured = median(browserMove);
    move.baseline = median(copyMove);
    move.goal = QStringLiteral("< %1 ms, <= %2x").arg(kGoalMs).arg(kGoalRatio);
    move.pass = percentile(browserMove, 1.0) < kGoalMs && move.measured <= kGoalRatio * move.baseline;
    move.notes << QStringLiteral("from the click's dispatch to the page's listeners (a copy: to its cell's release); "
                                 "slowest %1 ms from a browser, %2 ms from a copy")
                      .arg(percentile(browserMove, 1.0), 0, 'f', 2)
                      .arg(percentile(copyMove, 1.0), 0, 'f', 2)
               << QStringLiteral("from the browser's own time of the input event, its routing to the page included: "
                                 "median %1 ms, slowest %2 ms")
                      .arg(median(browserInput), 0, 'f', 2)
                      .arg(percentile(browserInput, 1.0), 0, 'f', 2);
    return {join, move};
}

} // namespace bench
