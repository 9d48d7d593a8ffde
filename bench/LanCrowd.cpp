// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "support/Avahi.h"
#include "support/TestSupport.h"

#include "app/RecentHosts.h"
#include "network/lan/AvahiEventLoop.h"
#include "network/lan/Discovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <stdexcept>

namespace bench {
namespace {

// Measures how long the event loop stalls while a crowd of games appears on the network, once with
// a real window and once with a bare Avahi browser as the baseline. Both go through measureGaps(),
// which has the daemon's other client announce the games and watches a fast timer for late ticks.
// Whoever browses updates a shared lastEvent, from which measureGaps() tells that the crowd has
// gone quiet. lanCrowd() alternates the two over the rounds and keeps the worst gap of each.
constexpr int kGames = 1200;
constexpr double kGoalMs = 50;
constexpr int kRounds = 3;
constexpr auto kLimit = std::chrono::seconds(120);
// The crowd has settled once the daemon has announced every game and nothing has reached
// the browser for this long; the window is done when it lists as many games as it offers.
constexpr auto kQuiet = std::chrono::milliseconds(1000);

// The gap's place, atMs, is where it began, not where it ended. A run that hits the time limit
// leaves settled false and settledMs at 0, which describe() prints as "(never)".
struct Gaps {
    double longestMs = 0;
    double atMs = 0;
    double settledMs = 0;
    qint64 events = 0;
    bool settled = false;
};

// Ticks a 1 ms timer from the moment the other client starts announcing until the crowd has
// settled and the browser is done, keeping the longest gap between two ticks; lastEvent
// tells when the browser last heard of a game.
Gaps measureGaps(AvahiDaemon &avahi, const Clock::time_point &lastEvent, const std::function<bool()> &done)
{
    Gaps gaps;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    const Clock::time_point start = Clock::now();
    Clock::time_point last = start;
    bool announced = false;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const Clock::time_point now = Clock::now();
        // Work that holds the loop for 40 ms delays the next tick by as much, so it shows here as
        // a gap of about 40 ms. An idle loop still reads about 1 ms, the timer's own interval.
        const double gap = milliseconds(now - last);
        if (gap > gaps.longestMs) {
            gaps.longestMs = gap;
            gaps.atMs = milliseconds(last - start);
        }
        last = now;
        announced = announced || avahi.othersGamesAnnounced();
        // Taking the later of lastEvent and start matters when nothing has been heard yet:
        // lastEvent may still be the clock's zero, and the quiet time would seem long over. As it
        // is, settling takes more than the quiet second even without a single event, and settledMs
        // includes that second.
        if (announced && now - std::max(lastEvent, start) > kQuiet && done()) {
            gaps.settled = true;
            gaps.settledMs = milliseconds(now - start);
            loop.quit();
        } else if (now - start > kLimit) {
            loop.quit();
        }
    });
    // The timer and the start time come before the announcing, so any time that call itself holds
    // the thread counts towards the first gap.
    tick.start();
    avahi.announceOthersGames(kGames);
    loop.exec();
    avahi.withdrawOthersGames();
    return gaps;
}

// The same browsing without a window: an Avahi client on the same event loop that only
// counts what it hears.
class RawBrowser {
public:
    explicit RawBrowser(Clock::time_point &lastEvent) : m_lastEvent(lastEvent)
    {
        int error = 0;
        m_client = avahi_client_new(m_poll.Api(), AvahiClientFlags(0), nullptr, nullptr, &error);
        if (!m_client)
            throw std::runtime_error("the raw browser found no Avahi daemon");
        m_browser = avahi_service_browser_new(m_client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, "_zenkaro._tcp",
                                              nullptr, AvahiLookupFlags(0), browsed, this);
    }
    // Avahi holds this object's address for its callback, and the destructor frees the client, so
    // a copy would free it twice.
    RawBrowser(const RawBrowser &) = delete;
    RawBrowser &operator=(const RawBrowser &) = delete;
    // Freeing the client also frees its service browser. The event loop member outlives this call,
    // as members are destroyed only after the destructor's body.
    ~RawBrowser() { avahi_client_free(m_client); }

    qint64 events = 0;

private:
    // Avahi takes a plain C callback, so the object comes back through the last argument. Every
    // call counts, whatever its kind, including removals and Avahi's notices about the browsing
    // itself, so the total is not a number of games.
    static void browsed(AvahiServiceBrowser *, AvahiIfIndex, AvahiProtocol, AvahiBrowserEvent, const char *,
                        const char *, const char *, AvahiLookupResultFlags, void *self)
    {
        auto *raw = static_cast<RawBrowser *>(self);
        ++raw->events;
        raw->m_lastEvent = Clock::now();
    }

    Clock::time_point &m_lastEvent;
    AvahiEventLoop m_poll;
    AvahiClient *m_client = nullptr;
    AvahiServiceBrowser *m_browser = nullptr;
};

Gaps crowdRaw(AvahiDaemon &avahi)
{
    Clock::time_point lastEvent {};
    RawBrowser raw(lastEvent);
    // Gives the browser time to start up before the measuring begins; events heard here still
    // count in the total.
    QTest::qWait(200);
    // A bare browser has no list to fill, so the announcements and the quiet time alone decide
    // when it is done.
    Gaps gaps = measureGaps(avahi, lastEvent, [] { return true; });
    gaps.events = raw.events;
    return gaps;
}

struct FormFigures {
    Gaps gaps;
    int rows = 0;
    bool listOpen = false;
    double leftAfterMs = 0;
};

// A fresh window with its host field's list open, as someone about to choose a game.
FormFigures crowdForm(AvahiDaemon &avahi)
{
    RememberHost(QStringLiteral("127.0.0.1"));
    auto form = makeForm(freePort());
    // Key presses reach the host field only through a focused window, so the window must be active
    // before the list can be opened.
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get(), 5000))
        throw std::runtime_error("the window never became active");
    form->eSerwerHost->setFocus();
    QTest::keyClick(form->eSerwerHost, Qt::Key_Down);
    QAbstractItemView *list = form->eSerwerHost->completer()->popup();
    if (!QTest::qWaitFor([&] { return list->isVisible(); }, 5000))
        throw std::runtime_error("the host field's list did not open");
    Clock::time_point lastEvent {};
    qint64 events = 0;
    // This counts change signals from the window's discovery, a different thing from the raw
    // browser's callbacks, so the two event totals are not to be compared one to one.
    QObject::connect(form->Discovery1, &Discovery::gamesChanged, form.get(), [&] {
        ++events;
        lastEvent = Clock::now();
    });
    QTest::qWait(200);
    FormFigures figures;
    // The window lists only up to kShownGames of the games announced, so a full list is the sign
    // that it is done. If it never fills, the run ends at the limit as unsettled.
    figures.gaps = measureGaps(avahi, lastEvent, [&] {
        return form->Discovery1->Games().size() == Discovery::kShownGames;
    });
    figures.gaps.events = events;
    // Read before the wait below, which lets the list empty.
    figures.rows = form->eSerwerHost->completer()->model()->rowCount();
    figures.listOpen = list->isVisible();
    // The games leave before the next round.
    const Clock::time_point withdrawn = Clock::now();
    if (!QTest::qWaitFor([&] { return form->Discovery1->Games().isEmpty(); }, 60000))
        throw std::runtime_error("the games withdrawn stayed listed");
    figures.leftAfterMs = milliseconds(Clock::now() - withdrawn);
    return figures;
}

QString describe(const Gaps &gaps)
{
    return QStringLiteral("longest gap %1 ms, %2 ms after the announcing began; settled after %3 ms; %4 events")
        .arg(gaps.longestMs, 0, 'f', 1)
        .arg(gaps.atMs, 0, 'f', 1)
        .arg(gaps.settled ? QString::number(gaps.settledMs, 'f', 0) : QStringLiteral("(never)"))
        .arg(gaps.events);
}

} // namespace

Result lanCrowd(const Settings &)
{
    // The recent host below goes into the benchmark's own settings, not the user's.
    useOwnSettings();
    AvahiDaemon avahi;
    if (const QString why = avahi.start(); !why.isEmpty())
        throw std::runtime_error(qPrintable(QStringLiteral("no Avahi daemon: ") + why));
    Result result;
    result.name = QStringLiteral("LAN of %1 games appearing: longest event-loop gap").arg(kGames);
    result.unit = QStringLiteral("ms");
    result.goal = QStringLiteral("<= %1 ms").arg(kGoalMs);
    result.notes << QStringLiteral("another Avahi client announces %1 games on loopback (IPv4 and IPv6) to a fresh "
                                   "window with its host field's list open, and to a bare Avahi browser on the same "
                                   "event loop; %2 rounds of each taking turns first")
                        .arg(kGames)
                        .arg(kRounds);
    bool settled = true;
    for (int round = 0; round < kRounds; ++round) {
        Gaps raw;
        FormFigures form;
        if (round % 2 == 0) {
            raw = crowdRaw(avahi);
            form = crowdForm(avahi);
        } else {
            form = crowdForm(avahi);
            raw = crowdRaw(avahi);
        }
        // One unsettled run in any round fails the whole result, however short its gaps were.
        settled = settled && form.gaps.settled && raw.settled;
        // The worst round counts, not the median: longest gaps of 12, 48 and 30 ms give 48 and
        // pass, while a single 51 would fail. The baseline is reported for comparison and has no
        // part in the verdict.
        result.measured = std::max(result.measured, form.gaps.longestMs);
        result.baseline = std::max(result.baseline, raw.longestMs);
        result.notes << QStringLiteral("round %1 form: ").arg(round + 1) + describe(form.gaps)
                + QStringLiteral("; %1 rows in the list, %2").arg(form.rows)
                   .arg(form.listOpen ? QStringLiteral("open") : QStringLiteral("closed"))
                + QStringLiteral("; all gone %1 ms after they were withdrawn").arg(form.leftAfterMs, 0, 'f', 0);
        result.notes << QStringLiteral("round %1 raw:  ").arg(round + 1) + describe(raw);
    }
    result.pass = settled && result.measured <= kGoalMs;
    return result;
}

} // namespace bench
