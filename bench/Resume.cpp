// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "support/Crowd.h"
#include "support/OwnNetwork.h"
#include "support/PlayerProcess.h"
#include "support/Resumable.h"

#include "network/page/WebGuest.h"
#include "network/resume/ResumeChannel.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>

#include <optional>
#include <stdexcept>

namespace bench {
namespace {

constexpr double kResumeGoalMs = 1500;
constexpr double kFloodedResumeGoalMs = 5000;
constexpr int kFloodAddresses = 50;
constexpr int kFloodHeldPerAddress = 4;
constexpr double kNoticeGoalMs = 10000;
// A heartbeat of the default silence, and a guest's round of one attempt and its backoff.
constexpr int kHeartbeatMs = 2250;
constexpr int kRetryRoundMs = 7000;
// A lid closed for a minute: past the silence, well within the hold.
constexpr int kLidClosedMs = 60000;

// The moment a status log first shows a line, seen as the line is appended.
class LineWatch : public QObject {
public:
    explicit LineWatch(const QPlainTextEdit *memo)
    {
        // Having the watcher as context ends the connection when it is destroyed; in resume() that
        // happens before the host and guest go, since they are declared earlier.
        connect(memo, &QPlainTextEdit::textChanged, this, [this, memo] {
            // The match is on the whole last line, and the first one stands until expect() clears
            // it, so later appends cannot move the recorded moment.
            if (!seen && memo->document()->lastBlock().text() == m_line)
                seen = Clock::now();
        });
    }

    void expect(const QString &line)
    {
        m_line = line;
        // Without the reset, the moment of the previous line would pass for the new one. The log
        // is looked at again only when its text next changes, so call this before whatever
        // triggers the line.
        seen.reset();
    }

    std::optional<Clock::time_point> seen;

private:
    QString m_line;
};

QString spread(const QList<double> &values)
{
    return QStringLiteral("p10 %1 ms, median %2 ms, p90 %3 ms, slowest %4 ms")
        .arg(percentile(values, 0.1), 0, 'f', 0)
        .arg(median(values), 0, 'f', 0)
        .arg(percentile(values, 0.9), 0, 'f', 0)
        .arg(percentile(values, 1.0), 0, 'f', 0);
}

// A result in milliseconds whose median must stay under a goal.
Result medianUnder(const QString &name, const QList<double> &values, double goalMs)
{
    Result result;
    result.name = name;
    result.unit = QStringLiteral("ms");
    result.measured = median(values);
    result.goal = QStringLiteral("< %1 ms").arg(goalMs);
    // The comparison is strict: a median of exactly 1500 ms misses a goal of 1500.
    result.pass = result.measured < goalMs;
    return result;
}

struct Drops {
    QList<double> noticedHost;
    QList<double> noticedGuest;
    QList<double> noticedBoth;
    QList<double> resumed;
    // After a drop for good, when the first side and the last ended the game.
    double firstEnd = 0;
    double lastEnd = 0;
};

// Rounds of a game's path dropped and brought back, the game port flooded meanwhile when
// asked; unflooded, then a drop for good.
Drops dropRounds(const Settings &settings, bool flooded)
{
    BoxWatcher boxes;
    auto host = makeResumableHost();
    auto guest = makeResumableGuest(host->ServerSocket1->Port, host->WebGuest1->Port);
    if (!joinResumable(*host, *guest, QStringLiteral("127.0.0.1")))
        throw std::runtime_error("the guest could not join a host that keeps games");
    // Addresses of loopback, each flooding the game port with connections that send nothing.
    std::optional<Crowd> flood;
    if (flooded) {
        flood.emplace("127.0.3.", 10, kFloodAddresses, Crowd::Attack {"127.0.0.1", host->ServerSocket1->Port, {}, kFloodHeldPerAddress});
        if (!waitPromptly([&] { return flood->Opened() >= kFloodHeldPerAddress * kFloodAddresses; }))
            throw std::runtime_error("the flood could not reach the game port");
    }
    const QStringList drop = tcpPortRules({host->ServerSocket1->Port, host->WebGuest1->Port}, QStringLiteral("drop"));
    LineWatch hostLine(host->Memo1);
    LineWatch guestLine(guest->Memo1);
    Drops drops;
    for (int round = 0; round < settings.drops; ++round) {
        // Drops fall anywhere in the heartbeat, and the path comes back anywhere in the
        // guest's round of attempts, as they would.
        QTest::qWait(int(QRandomGenerator::global()->bounded(kHeartbeatMs)));
        hostLine.expect(kHostWaits);
        guestLine.expect(kGuestWaits);
        if (!filterInput(drop))
            throw std::runtime_error("nft could not drop the game's packets");
        const Clock::time_point dropped = Clock::now();
        if (!waitPromptly([&] { return hostLine.seen && guestLine.seen; }, 4 * kHeartbeatMs + kTimeout))
            throw std::runtime_error(qPrintable(QStringLiteral("round %1: the drop was not noticed on both sides").arg(round)));
        drops.noticedHost << milliseconds(*hostLine.seen - dropped);
        drops.noticedGuest << milliseconds(*guestLine.seen - dropped);
        drops.noticedBoth << milliseconds(std::max(*hostLine.seen, *guestLine.seen) - dropped);
        QTest::qWait(int(QRandomGenerator::global()->bounded(kRetryRoundMs)));
        hostLine.expect(kResumed);
        guestLine.expect(kResumed);
        if (!removeFilters())
            throw std::runtime_error("nft could not remove the rule");
        const Clock::time_point back = Clock::now();
        if (!waitPromptly([&] { return hostLine.seen && guestLine.seen; }))
            throw std::runtime_error(qPrintable(QStringLiteral("round %1: the game was not resumed on both sides").arg(round)));
        drops.resumed << milliseconds(std::max(*hostLine.seen, *guestLine.seen) - back);
    }
    if (!flooded) {
        // Past the real hold, counted from the last word heard, both sides end the game with
        // the lines of a lost opponent.
        QTest::qWait(int(QRandomGenerator::global()->bounded(kHeartbeatMs)));
        hostLine.expect(QStringLiteral("Gracz się rozłączył! Gra przerwana!"));
        guestLine.expect(QStringLiteral("Rozłączyłes się! Gra przerwana!"));
        if (!filterInput(drop))
            throw std::runtime_error("nft could not drop the game's packets");
        const Clock::time_point lost = Clock::now();
        if (!waitPromptly([&] { return hostLine.seen && guestLine.seen; }, kHoldMilliseconds + kNoticeGoalMs + kTimeout))
            throw std::runtime_error("a drop past the hold did not end the game on both sides");
        drops.firstEnd = milliseconds(std::min(*hostLine.seen, *guestLine.seen) - lost);
        drops.lastEnd = milliseconds(std::max(*hostLine.seen, *guestLine.seen) - lost);
        if (!removeFilters())
            throw std::runtime_error("nft could not remove the rule");
    }
    if (!boxes.boxes().isEmpty())
        throw std::runtime_error(qPrintable(QStringLiteral("a box opened: %1").arg(boxes.texts().join(QLatin1Char(' ')))));
    return drops;
}

} // namespace

QList<Result> resume(const Settings &settings)
{
    const Drops drops = dropRounds(settings, false);
    Result back = medianUnder(QStringLiteral("Resume, the dropped path back to \"Połączenie wznowione!\" on both sides (median)"),
                              drops.resumed, kResumeGoalMs);
    back.notes << QStringLiteral("%1 rounds over loopback, every packet of the game's and the page's port dropped "
                                 "(nftables, in namespaces of this process's own) until both sides showed the gap, "
                                 "then 0-%2 ms more")
                      .arg(drops.resumed.size())
                      .arg(kRetryRoundMs);
    back.notes << spread(drops.resumed);

    Result noticed = medianUnder(QStringLiteral("Silent drop to its status line on both sides, default 9 s silence (median)"),
                                 drops.noticedBoth, kNoticeGoalMs);
    noticed.notes << QStringLiteral("both sides: %1").arg(spread(drops.noticedBoth));
    noticed.notes << QStringLiteral("host, \"%1\": %2").arg(kHostWaits, spread(drops.noticedHost));
    noticed.notes << QStringLiteral("guest, \"%1\": %2").arg(kGuestWaits, spread(drops.noticedGuest));

    Result ended;
    ended.name = QStringLiteral("A drop past the real 2-minute hold, to the lines of a lost opponent on both sides");
    ended.unit = QStringLiteral("ms");
    ended.measured = drops.lastEnd;
    ended.baseline = kHoldMilliseconds;
    ended.goal = QStringLiteral("hold - %1 ms .. hold + %2 ms").arg(kHeartbeatMs).arg(kNoticeGoalMs);
    // The hold counts from the last word heard, at most a ping before the drop.
    ended.pass = drops.firstEnd >= kHoldMilliseconds - kHeartbeatMs && drops.lastEnd < kHoldMilliseconds + kNoticeGoalMs;
    ended.notes << QStringLiteral("one drop, every packet of both ports dropped from a moment anywhere in the heartbeat; "
                                  "the first side ended %1 ms after the drop")
                       .arg(drops.firstEnd, 0, 'f', 0);

    const Drops flooded = dropRounds(settings, true);
    Result underFlood = medianUnder(QStringLiteral("Resume while %1 addresses flood the game port (median)").arg(kFloodAddresses),
                                    flooded.resumed, kFloodedResumeGoalMs);
    underFlood.notes << QStringLiteral("as above, while each address holds %1 connections to the game port that send "
                                       "nothing, each opened again as soon as the host cuts it off")
                            .arg(kFloodHeldPerAddress);
    underFlood.notes << spread(flooded.resumed);
    return {back, noticed, ended, underFlood};
}

Result lidOpened(const Settings &settings)
{
    BoxWatcher boxes;
    QList<double> resumed;
    QList<double> hostSlept;
    QList<double> guestSlept;
    for (int round = 0; round < settings.lids; ++round) {
        const Side sleeper = round % 2 == 0 ? Side::Host : Side::Guest;
        ProcessGame game(sleeper);
        if (!game.start())
            throw std::runtime_error(
                qPrintable(QStringLiteral("round %1: the game did not start: %2").arg(round).arg(game.player->transcript())));
        LineWatch awakeLine(game.window->Memo1);
        awakeLine.expect(sleeper == Side::Host ? kGuestWaits : kHostWaits);
        game.player->stop();
        QTest::qWait(kLidClosedMs);
        if (!awakeLine.seen)
            throw std::runtime_error(qPrintable(QStringLiteral("round %1: the awake side did not notice the closed lid").arg(round)));
        awakeLine.expect(kResumed);
        const qsizetype before = game.player->lines().size();
        const Clock::time_point opened = Clock::now();
        game.player->resume();
        const qsizetype back = game.player->waitFor(QStringLiteral("status: ") + kResumed, before);
        if (back < 0 || !waitPromptly([&] { return awakeLine.seen.has_value(); }))
            throw std::runtime_error(qPrintable(
                QStringLiteral("round %1: the game was not resumed on both sides: %2").arg(round).arg(game.player->transcript())));
        const double ms = milliseconds(std::max(*awakeLine.seen, game.player->lines()[back].at) - opened);
        resumed << ms;
        (sleeper == Side::Host ? hostSlept : guestSlept) << ms;
    }
    if (!boxes.boxes().isEmpty())
        throw std::runtime_error(qPrintable(QStringLiteral("a box opened: %1").arg(boxes.texts().join(QLatin1Char(' ')))));

    Result result = medianUnder(QStringLiteral("Lid opened, SIGCONT after a %1 s SIGSTOP to \"Połączenie wznowione!\" on both sides (median)")
                                    .arg(kLidClosedMs / 1000),
                                resumed, kResumeGoalMs);
    result.notes << QStringLiteral("%1 rounds over loopback, the host's and the guest's process stopped in turn, "
                                   "the default 9 s silence and 2-minute hold; the sleeper's line as read from its output")
                        .arg(resumed.size());
    result.notes << spread(resumed);
    result.notes << QStringLiteral("host asleep: %1").arg(spread(hostSlept));
    result.notes << QStringLiteral("guest asleep: %1").arg(spread(guestSlept));
    return result;
}

} // namespace bench
