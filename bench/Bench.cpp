// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "support/TestSupport.h"

#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <stdexcept>
#include <sys/resource.h>

namespace bench {

// Holds what the benchmarks share: time conversions, percentiles, this process's CPU time and peak
// memory, and two set-ups. CPU time comes back as a Clock::duration, so the same converters serve
// it and elapsed time. Of the set-ups, the router network reports failure by returning false,
// while joining two forms throws.
double microseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::micro>(duration).count();
}

bool homeRouterNetwork()
{
    // The static keeps a failure too: later calls return false without running the script again.
    static const bool built =
        QProcess::execute(QStringLiteral(ZENKARO_TEST_SUPPORT_DIR "/home-router.sh"), {QStringLiteral("network")}) == 0;
    return built;
}

double milliseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::milli>(duration).count();
}

double percentile(QList<double> values, double fraction)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    // Interpolates between neighbours: for 10, 20, 30, 40 and 0.5 the position is 1.5, giving 25.
    // The fraction must lie within 0 to 1 to stay inside the list.
    const double position = fraction * double(values.size() - 1);
    const auto below = qsizetype(std::floor(position));
    const auto above = qsizetype(std::ceil(position));
    return values[below] + (values[above] - values[below]) * (position - double(below));
}

double median(QList<double> values)
{
    return percentile(std::move(values), 0.5);
}

Clock::duration processCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

double peakResidentMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB.
    return double(usage.ru_maxrss) / 1024.0;
}

FormPair joinedForms()
{
    const quint16 port = freePort();
    FormPair pair {makeForm(port), makeForm(port)};
    QTest::mouseClick(pair.host->Button1, Qt::LeftButton);
    pair.guest->eSerwerHost->setText(QStringLiteral("127.0.0.1"));
    QTest::mouseClick(pair.guest->bConnect, Qt::LeftButton);
    // Waiting runs the event loop that both forms share; without it neither side of the connection
    // would advance.
    const bool joined = QTest::qWaitFor(
        [&] { return pair.host->b1->isEnabled() && pair.guest->Edit1->isEnabled(); }, 5000);
    if (!joined)
        throw std::runtime_error("the guest form could not join the host form");
    return pair;
}

} // namespace bench
