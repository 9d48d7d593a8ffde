// SPDX-License-Identifier: MIT
#include "GuestMove.h"

#include "Bench.h"

#include "support/TestSupport.h"

#include <QEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTest>

#include <stdexcept>

namespace bench {

// Times a guest's move from the click in another process to the host's board in this one, on the
// system clock that both share. guestCopy() starts the copy and leaves it disconnected;
// copyRound() then plays one move per call. MoveWatch has to be armed on the guest's socket before
// the guest clicks, and its two event filters note when bytes wake the host and when the board
// opens.
double epochMs(WallClock::time_point at)
{
    return std::chrono::duration<double, std::milli>(at.time_since_epoch()).count();
}

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

BoardTaken::BoardTaken(QPushButton *lastCell)
{
    lastCell->installEventFilter(this);
}

// EnabledChange comes for closing a cell as well as for opening it, hence the isEnabled() check.
// Only the first opening counts until arm() clears the moment. Returning false lets the button
// handle the event as usual.
bool BoardTaken::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange && static_cast<QWidget *>(watched)->isEnabled() && !at)
        at = WallClock::now();
    return false;
}

// Only read notifiers that exist at this call are found, so the socket must already be connected.
void BytesArrived::watch(const QObject &socket)
{
    for (QSocketNotifier *notifier : socket.findChildren<QSocketNotifier *>()) {
        if (notifier->type() == QSocketNotifier::Read)
            notifier->installEventFilter(this);
    }
}

// Moments are stored in order of arrival: with arrivals at 10, 20 and 30 and a moment of 25, the
// answer is 20. It is empty when nothing had arrived by then.
std::optional<WallClock::time_point> BytesArrived::lastUpTo(WallClock::time_point moment) const
{
    std::optional<WallClock::time_point> last;
    for (const WallClock::time_point at : m_at) {
        if (at <= moment)
            last = at;
    }
    return last;
}

bool BytesArrived::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::SockAct)
        m_at << WallClock::now();
    return false;
}

MoveWatch::MoveWatch(TForm1 &host)
    : taken(host.b9)
{
}

void MoveWatch::arm(const QObject &socket)
{
    taken.at.reset();
    arrived.reset();
    arrived.watch(socket);
}

// The board's moment must be set before this is called, as it is dereferenced unchecked;
// copyRound() waits for it first.
double MoveWatch::hostMs() const
{
    const std::optional<WallClock::time_point> at = arrived.lastUpTo(*taken.at);
    require(at.has_value(), "the host's socket did not wake up for the move");
    return milliseconds(*taken.at - *at);
}

std::unique_ptr<PlayerProcess> guestCopy(TForm1 &host, quint16 port, const PlayerProcess::Program &program)
{
    QTest::mouseClick(host.Button1, Qt::LeftButton);
    auto guest = PlayerProcess::join(QStringLiteral("127.0.0.1"), port, freePort(), LinkTimings {}.holdMilliseconds,
                                     LinkTimings {}.silenceMilliseconds, program);
    // A copy under Wine takes Wine its time to start.
    require(waitPromptly([&] { return host.ServerSocket1->ActiveConnections() == 1; }), "the copy did not start");
    guest->command(QStringLiteral("click bConnect"));
    require(waitPromptly([&] { return !host.ServerSocket1->Active(); }, 5000), "the host did not see the copy leave");
    return guest;
}

Round copyRound(TForm1 &host, PlayerProcess &guest, MoveWatch &move)
{
    QTest::mouseClick(host.Button1, Qt::LeftButton);
    const auto requested = WallClock::now();
    guest.command(QStringLiteral("click bConnect"));
    require(waitPromptly([&] { return host.ServerSocket1->ActiveConnections() == 1; }, 5000), "the copy did not join");
    const auto joined = WallClock::now();
    // Counting the lines first keeps waitFor() from matching the same status left by an earlier
    // round.
    const qsizetype beforeTurn = guest.lines().size();
    QTest::mouseClick(host.b1, Qt::LeftButton);
    require(guest.waitFor(QStringLiteral("status: Trwa Twoja Tura..."), beforeTurn) >= 0, "the copy's turn did not come");
    const QTcpSocket *copy = host.ServerSocket1->Connections(0)->Tcp();
    require(copy != nullptr, "the copy's socket was not found");
    move.arm(*copy);
    const qsizetype beforeClick = guest.lines().size();
    QTest::qWait(kThinkingMilliseconds);
    guest.command(QStringLiteral("click b5"));
    require(waitPromptly([&] { return move.taken.at.has_value(); }, 5000), "the copy's move did not arrive");
    // The board can open here before the copy's report has been read, so the report needs a wait
    // of its own.
    const qsizetype clicked = guest.waitFor(QStringLiteral("clicked b5 at "), beforeClick);
    require(clicked >= 0, "the copy did not say when it clicked");
    // Split at spaces, "clicked b5 at 5000" has 5000 as field 3, and dividing by 1000 gives 5 ms,
    // the unit of epochMs().
    const double clickedAt = guest.lines().at(clicked).text.section(QLatin1Char(' '), 3).toDouble() / 1000;
    guest.command(QStringLiteral("click bConnect"));
    require(waitPromptly([&] { return !host.ServerSocket1->Active(); }, 5000), "the host did not see the copy leave");
    return {milliseconds(joined - requested), epochMs(*move.taken.at) - clickedAt, move.hostMs()};
}

} // namespace bench
