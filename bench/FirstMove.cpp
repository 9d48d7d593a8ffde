// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "support/Resumable.h"

#include "network/page/WebGuest.h"
#include "network/page/WebGuest.h"
#include "network/resume/ResumeChannel.h"
#include "platform/WinSocket.h"

#include <QPushButton>
#include <QTest>

#include <optional>
#include <stdexcept>

namespace bench {
namespace {

constexpr int kJoins = 20;
// Past the side channel's first ping from either end, which carries what each end has
// taken: a move made then finds nothing of the join unacknowledged.
constexpr int kLaterMs = LinkTimings {}.silenceMilliseconds / Heartbeat::kPingsPerSilence + 2 * Heartbeat::kLookMilliseconds;
constexpr double kGoalRatio = 1.1;
constexpr int kWaitMs = 5000;

void require(bool condition, const QString &what)
{
    if (!condition)
        throw std::runtime_error(qPrintable(what));
}

// Lets both windows repaint what the last move changed, as a player looks before clicking.
void settle()
{
    for (int n = 0; n < 3; ++n)
        QCoreApplication::processEvents();
}

// The guest's click on a cell until the host takes the move off its connection, in
// milliseconds; the host's board shows it in the same handler.
double guestMove(const TForm1 &host, QPushButton *cell, QPushButton *hostsCell)
{
    require(waitPromptly([cell] { return cell->isEnabled(); }, kWaitMs), QStringLiteral("the guest's turn did not come"));
    settle();
    std::optional<Clock::time_point> taken;
    const QMetaObject::Connection watch
        = QObject::connect(hostSeat(host), &TCustomWinSocket::taken, [&taken] { taken = taken.value_or(Clock::now()); });
    const Clock::time_point clicked = Clock::now();
    QTest::mouseClick(cell, Qt::LeftButton);
    const bool arrived = waitPromptly([&] { return taken && hostsCell->text() == QLatin1String("O"); }, kWaitMs);
    QObject::disconnect(watch);
    require(arrived, QStringLiteral("the guest's move did not reach the host"));
    return milliseconds(*taken - clicked);
}

void hostMove(QPushButton *cell)
{
    require(waitPromptly([cell] { return cell->isEnabled(); }, kWaitMs), QStringLiteral("the host's turn did not come"));
    settle();
    QTest::mouseClick(cell, Qt::LeftButton);
}

struct Game {
    double firstMs = 0;
    double secondMs = 0;
};

// Two windows of this version join; once both can take the game up after a drop, and after
// waitMs, the host moves and the guest answers as soon as its turn shows; then each moves
// once more.
Game play(int waitMs)
{
    auto host = makeResumableHost();
    auto guest = makeResumableGuest(host->ServerSocket1->Port, host->WebGuest1->Port);
    require(joinResumable(*host, *guest, QStringLiteral("127.0.0.1")),
            QStringLiteral("the guest could not join a host that keeps games"));
    if (waitMs > 0)
        QTest::qWait(waitMs);
    Game game;
    hostMove(host->b5);
    game.firstMs = guestMove(*host, guest->b1, host->b1);
    hostMove(host->b9);
    game.secondMs = guestMove(*host, guest->b3, host->b3);
    return game;
}

QString spread(const QList<double> &values)
{
    return QStringLiteral("p10 %1 ms, median %2 ms, p90 %3 ms, slowest %4 ms")
        .arg(percentile(values, 0.1), 0, 'f', 3)
        .arg(median(values), 0, 'f', 3)
        .arg(percentile(values, 0.9), 0, 'f', 3)
        .arg(percentile(values, 1.0), 0, 'f', 3);
}

} // namespace

// The guest's first move of a game made at once after joining, when the connection has
// just begun to be paced, against the same move made a while after joining; the two kinds
// of game take turns, so that any drift of the machine's load falls on both alike.
Result firstMove(const Settings &)
{
    QList<double> atOnce;
    QList<double> later;
    QList<double> secondAtOnce;
    for (int join = 0; join < kJoins; ++join) {
        const Game quick = play(0);
        atOnce << quick.firstMs;
        secondAtOnce << quick.secondMs;
        later << play(kLaterMs).firstMs;
    }

    Result result;
    result.name = QStringLiteral("A guest's first move at once after joining, guest click to host's board (median)");
    result.unit = QStringLiteral("ms");
    result.measured = median(atOnce);
    result.baseline = median(later);
    result.goal = QStringLiteral("<= %1x made later").arg(kGoalRatio);
    result.pass = result.measured <= kGoalRatio * result.baseline;
    result.notes << QStringLiteral("%1 joins of each kind, of two windows that keep the game across a drop: the host "
                                   "moves as soon as both can take the game up (baseline: %2 ms later, past the side "
                                   "channel's first pings), and the guest answers as soon as its turn shows")
                        .arg(kJoins)
                        .arg(kLaterMs);
    result.notes << QStringLiteral("at once: %1").arg(spread(atOnce));
    result.notes << QStringLiteral("made later: %1").arg(spread(later));
    result.notes << QStringLiteral("for information, the guest's second move of the games played at once: %1")
                        .arg(spread(secondAtOnce));
    return result;
}

} // namespace bench
