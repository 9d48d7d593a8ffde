// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "support/TestSupport.h"
#include "support/Timeouts.h"

#include "app/Unit1.h"
#include "network/page/WebGuest.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <stdexcept>
#include <utility>

namespace bench {
namespace {

constexpr int kRuns = 3;
constexpr double kGoalMs = 1000;
constexpr int kLimitMs = 30000;
const QString kScript = QStringLiteral(ZENKARO_TEST_SUPPORT_DIR "/home-router.sh");

struct Lines {
    double ipv6Ms = -1;
    double ipv4Ms = -1;
};

// Milliseconds from the click on "Stwórz grę" to the IPv6 line and to the IPv4 line, each
// seen as it is written.
Lines untilLines(TForm1 &host)
{
    const QRegularExpression ipv6(QStringLiteral("^Adres w internecie \\(IPv6\\): \\["));
    const QRegularExpression ipv4(QStringLiteral("^Adres w internecie: "));
    Lines seen;
    const Clock::time_point start = Clock::now();
    QTest::mouseClick(host.Button1, Qt::LeftButton);
    const bool both = waitPromptly([&] {
        const QStringList log = lines(host.Memo1);
        for (auto [line, ms] : {std::pair {&ipv6, &seen.ipv6Ms}, std::pair {&ipv4, &seen.ipv4Ms}}) {
            if (*ms < 0 && !log.filter(*line).isEmpty())
                *ms = milliseconds(Clock::now() - start);
        }
        return seen.ipv6Ms >= 0 && seen.ipv4Ms >= 0;
    }, kLimitMs);
    if (!both)
        throw std::runtime_error("the router's lines did not come: " + lines(host.Memo1).join(QLatin1Char('\n')).toStdString());
    return seen;
}

} // namespace

// The router of tst_net_router6 (its IPv4 side public here), with the real miniupnpd: the time
// from "Stwórz grę" to the IPv6 line, through UPnP-IGD 2 and through PCP alone, beside the
// IPv4 line's time through UPnP-IGD in the same runs.
QList<Result> pinhole(const Settings &)
{
    if (!homeRouterNetwork())
        throw std::runtime_error("the home router could not be built");
    QList<Result> results;
    for (const bool upnp : {true, false}) {
        QProcess miniupnpd;
        miniupnpd.setProcessChannelMode(QProcess::MergedChannels);
        const QString yes = QStringLiteral("yes");
        miniupnpd.start(kScript, {QStringLiteral("miniupnpd"), upnp ? yes : QStringLiteral("no"), yes, yes});
        const QByteArray ready = upnp ? "HTTP listening on port" : "Listening for NAT-PMP/PCP";
        QByteArray log;
        if (!QTest::qWaitFor([&] { return (log += miniupnpd.readAll()).contains(ready); }, kLimitMs))
            throw std::runtime_error("miniupnpd did not start");
        Result result;
        result.name = QStringLiteral("\"Stwórz grę\" to the IPv6 line, through %1").arg(upnp ? QStringLiteral("UPnP-IGD 2") : QStringLiteral("PCP only"));
        result.unit = QStringLiteral("ms");
        QList<double> ipv6;
        QList<double> ipv4;
        for (int run = 0; run < kRuns; ++run) {
            auto host = makeForm(freePort());
            host->InternetPortMapping = true;
            host->WebGuest1->Port = 0;
            const Lines seen = untilLines(*host);
            ipv6.append(seen.ipv6Ms);
            ipv4.append(seen.ipv4Ms);
            result.notes << QStringLiteral("run %1: IPv6 line %2 ms, IPv4 line %3 ms").arg(run + 1).arg(seen.ipv6Ms, 0, 'f', 0).arg(seen.ipv4Ms, 0, 'f', 0);
        }
        result.measured = median(ipv6);
        result.baseline = median(ipv4);
        const double goal = upnp ? kGoalMs : kGoalMs + 2000;
        result.goal = QStringLiteral("<= %1 ms").arg(goal);
        result.pass = result.measured <= goal;
        result.notes << QStringLiteral("baseline: the IPv4 line of the same runs (through %1); PCP is asked once the "
                                       "UPnP search has waited its 2 s")
                            .arg(upnp ? QStringLiteral("UPnP-IGD") : QStringLiteral("NAT-PMP"));
        results.append(result);
        miniupnpd.terminate();
        miniupnpd.waitForFinished(kLimitMs);
    }
    return results;
}

} // namespace bench
