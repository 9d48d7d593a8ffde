// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "network/page/WebGuest.h"
#include "network/router/PortMapping.h"
#include "support/LanImpostor.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QTest>

#include <stdexcept>

namespace bench {
namespace {

constexpr int kRounds = 5;
const LanImpostor::Place kAtRouter {QStringLiteral("router"), QHostAddress(QStringLiteral("192.168.77.1")), QStringLiteral("rlan")};

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

// A host whose router granted the game's and the page's ports, closed while the router
// answers their removals a byte a second.
double closeRound()
{
    LanImpostor router(kAtRouter, kAtRouter, LanImpostor::Serving::SlowRemoval);
    require(router.Ready(), "the router could not be set up");
    auto host = makeForm(freePort());
    host->InternetPortMapping = true;
    host->WebGuest1->Port = freePort();
    require(QTest::qWaitForWindowExposed(host.get()), "the window was not shown");
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    require(waitPromptly([&] { return lines(host->Memo1).filter(QStringLiteral("w przeglądarce: http://203.0.113.66:")).size() == 1; },
                         PortMapping::kSearchMilliseconds),
            "the router did not map the ports");
    const Clock::time_point closing = Clock::now();
    host->close();
    host.reset();
    const double gone = milliseconds(Clock::now() - closing);
    require(waitPromptly([&] { return router.Removals().count(QStringLiteral("ended")) == 2; }, 5000),
            "the router was not asked to remove both ports");
    return gone;
}

} // namespace

// The window's end waits on the router once for all its mappings: the time the removals
// may take, not that time for each.
Result routerClose(const Settings &)
{
    require(homeRouterNetwork(), "the home router's network could not be built");
    QList<double> rounds;
    for (int round = 0; round < kRounds; ++round)
        rounds << closeRound();

    Result result;
    result.name = QStringLiteral("Window closed while the router answers two removals a byte a second, slowest of %1").arg(kRounds);
    result.unit = QStringLiteral("ms");
    result.measured = percentile(rounds, 1.0);
    result.baseline = PortMapping::kRemovalMilliseconds;
    result.goal = QStringLiteral("< %1 ms").arg(2 * PortMapping::kRemovalMilliseconds);
    result.pass = result.measured < 2 * PortMapping::kRemovalMilliseconds;
    result.notes << QStringLiteral("baseline: the time the window gives the router for all its removals; one wait for "
                                   "each removal in turn would take twice that")
                 << QStringLiteral("median %1 ms").arg(median(rounds), 0, 'f', 0);
    return result;
}

} // namespace bench
