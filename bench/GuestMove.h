// SPDX-License-Identifier: MIT
#pragma once

#include "support/PlayerProcess.h"

#include <QList>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class QPushButton;
class TForm1;

// A guest's move to a host window of this process, timed from the guest's click to the
// host's board, for guests in processes of their own: a browser's page, or a copy of the
// program (support/PlayerProcess.h) of this system or another's.
namespace bench {

// A player's move comes a while after the turn does. Each guest waits this long before it
// clicks, so that the host has been idle before the move, as between real moves: a move
// right after the host's own finds its caches warm, and would time the host unlike a game.
constexpr int kThinkingMilliseconds = 200;

using WallClock = std::chrono::system_clock;

// Milliseconds since the epoch: the browser's event times and another process's are on the same clock.
double epochMs(WallClock::time_point at);

void require(bool condition, const char *what);

// Notes the moment the host's board has taken the guest's move: the board code is applied
// cell by cell from b1, and b9, left empty, opens last.
class BoardTaken : public QObject {
public:
    explicit BoardTaken(QPushButton *lastCell);
    std::optional<WallClock::time_point> at;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

// Notes each moment the host's event loop turns to bytes arriving on a connection's socket,
// before anything of the program has read them: the wake-up of its read notifier.
class BytesArrived : public QObject {
public:
    void watch(const QObject &socket);
    // The last arrival up to that moment: the one that carried what was taken then.
    std::optional<WallClock::time_point> lastUpTo(WallClock::time_point moment) const;
    void reset() { m_at.clear(); }

protected:
    bool eventFilter(QObject *, QEvent *event) override;

private:
    QList<WallClock::time_point> m_at;
};

struct Round {
    double joinMs = 0;
    double moveMs = 0;
    // The move's bytes reaching the host to its board.
    double hostMs = 0;
    // From the moment the input reached the guest program, for the page.
    double inputMs = 0;
};

// What the host does with a guest's move: when its board took it, and when its event loop
// woke up for the bytes that carried it.
struct MoveWatch {
    explicit MoveWatch(TForm1 &host);
    // Before the guest plays, on the socket its move will arrive on.
    void arm(const QObject &socket);
    double hostMs() const;

    BoardTaken taken;
    BytesArrived arrived;
};

// A guest copy of that program that joins the waiting host on its port as it starts, and
// leaves again, so that each round joins it afresh.
std::unique_ptr<PlayerProcess> guestCopy(TForm1 &host, quint16 port, const PlayerProcess::Program &program);

// The host waits; the copy joins and, kThinkingMilliseconds after the host's first move,
// plays the centre, from the release of its cell as the copy tells it; then it leaves.
Round copyRound(TForm1 &host, PlayerProcess &guest, MoveWatch &move);

} // namespace bench
