// SPDX-License-Identifier: MIT
#include "Bench.h"
#include "ReferenceBoard.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>

namespace bench {
namespace {

constexpr int kWarmUp = 100;
constexpr int kDeadlineMs = 1000;
constexpr double kGoalRatio = 1.3;
const QByteArray kPing("1$000010000");

// Runs an action and then the event loop until something quits it or a deadline passes.
class Waiter {
public:
    Waiter()
    {
        m_deadline.setSingleShot(true);
        m_deadline.setInterval(kDeadlineMs);
        QObject::connect(&m_deadline, &QTimer::timeout, &loop, [this] {
            m_timedOut = true;
            // A box would hold the loop in its own; no move here may end a game.
            BoxWatcher().dismissOpenBox();
            loop.quit();
        });
    }

    // False when the deadline passed before done() held.
    bool run(const std::function<void()> &action, const std::function<bool()> &done)
    {
        m_timedOut = false;
        m_deadline.start();
        action();
        if (!done())
            loop.exec();
        m_deadline.stop();
        return !m_timedOut && done();
    }

    QEventLoop loop;

private:
    QTimer m_deadline;
    bool m_timedOut = false;
};

// Notes the moment the guest's board shows the host's mark with every other cell open.
// The board code is applied cell by cell from b1, so only the last cell to open can
// complete the picture; watching just that one keeps the probe off the measured path.
// A mark on b9 is set after the last cell opens, with no event to see it by, so the host
// plays b1 to b8 only.
class BoardArrival : public QObject {
public:
    BoardArrival(const Cells &cells, QEventLoop &loop)
        : m_cells(cells)
        , m_loop(loop)
    {
        m_cells[8]->installEventFilter(this);
    }

    void expect(int cell)
    {
        m_cell = cell;
        arrived.reset();
    }

    bool boardShowsMove() const
    {
        for (int n = 0; n < 9; ++n) {
            const QPushButton *cell = m_cells[size_t(n)];
            const bool ok = n == m_cell ? cell->text() == QLatin1String("X") && !cell->isEnabled()
                                        : cell->text().isEmpty() && cell->isEnabled();
            if (!ok)
                return false;
        }
        return true;
    }

    std::optional<Clock::time_point> arrived;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && !arrived && boardShowsMove()) {
            arrived = Clock::now();
            m_loop.quit();
        }
        return false;
    }

private:
    Cells m_cells;
    QEventLoop &m_loop;
    int m_cell = 0;
};

// One side of a pair of windows that play a move: its cells and the socket it talks over.
struct Side {
    Cells cells;
    QTcpSocket *socket = nullptr;
};

// Measures host click to guest's open board on one pair of windows, and where the time goes.
class MoveProbe {
public:
    MoveProbe(Side host, Side guest, std::function<void()> reset, Waiter &waiter)
        : m_host(host)
        , m_reset(std::move(reset))
        , m_waiter(waiter)
        , m_arrival(guest.cells, waiter.loop)
    {
        QObject::connect(host.socket, &QTcpSocket::bytesWritten, &waiter.loop, [this] {
            if (!m_written)
                m_written = Clock::now();
        });
        QObject::connect(guest.socket, &QTcpSocket::readyRead, &waiter.loop, [this] {
            if (!m_readable)
                m_readable = Clock::now();
        });
    }

    void measure(int cell, bool keep)
    {
        m_reset();
        settle();
        m_arrival.expect(cell);
        m_written.reset();
        m_readable.reset();
        Clock::time_point start;
        Clock::time_point clicked;
        const bool done = m_waiter.run(
            [&] {
                start = Clock::now();
                QTest::mouseClick(m_host.cells[size_t(cell)], Qt::LeftButton);
                clicked = Clock::now();
            },
            [&] { return m_arrival.arrived.has_value(); });
        if (!done || !m_arrival.boardShowsMove() || !m_written || !m_readable) {
            ++failures;
            return;
        }
        if (!keep)
            return;
        totals.append(microseconds(*m_arrival.arrived - start));
        inHandler.append(microseconds(clicked - start));
        untilWritten.append(microseconds(*m_written - start));
        overLoopback.append(microseconds(*m_readable - std::max(clicked, *m_written)));
        inGuest.append(microseconds(*m_arrival.arrived - *m_readable));
    }

    QString stages() const
    {
        return QStringLiteral("click handler %1 us (the bytes reach the kernel %2 us after the click), then until "
                              "the guest's socket is readable %3 us, then the guest's handling until its board "
                              "shows the move %4 us")
            .arg(median(inHandler), 0, 'f', 1)
            .arg(median(untilWritten), 0, 'f', 1)
            .arg(median(overLoopback), 0, 'f', 1)
            .arg(median(inGuest), 0, 'f', 1);
    }

    QList<double> totals;
    QList<double> inHandler;
    QList<double> untilWritten;
    QList<double> overLoopback;
    QList<double> inGuest;
    int failures = 0;

private:
    // Lets every window repaint what the last move and the reset changed, so that each
    // measurement starts from an idle loop.
    static void settle()
    {
        for (int n = 0; n < 3; ++n)
            QCoreApplication::processEvents();
    }

    Side m_host;
    std::function<void()> m_reset;
    Waiter &m_waiter;
    BoardArrival m_arrival;
    std::optional<Clock::time_point> m_written;
    std::optional<Clock::time_point> m_readable;
};

// Two plain sockets joined over loopback, set up as the program sets up its own.
struct RawPair {
    QTcpServer server;
    QTcpSocket client;
    QTcpSocket *accepted = nullptr;

    RawPair()
    {
        server.listen(QHostAddress::LocalHost, 0);
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        if (!QTest::qWaitFor([this] { return server.hasPendingConnections() && client.state() == QAbstractSocket::ConnectedState; }, 5000))
            throw std::runtime_error("the raw sockets could not connect");
        accepted = server.nextPendingConnection();
        accepted->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        client.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
};

QString spread(const QString &name, const QList<double> &values)
{
    return QStringLiteral("%1: p10 %2 us, median %3 us, p90 %4 us, p99 %5 us")
        .arg(name)
        .arg(percentile(values, 0.1), 0, 'f', 1)
        .arg(median(values), 0, 'f', 1)
        .arg(percentile(values, 0.9), 0, 'f', 1)
        .arg(percentile(values, 0.99), 0, 'f', 1);
}

} // namespace

Result moveLatency(const Settings &settings)
{
    FormPair forms = joinedForms();
    TForm1 &host = *forms.host;
    TForm1 &guest = *forms.guest;
    ReferencePair reference(host);
    Waiter waiter;

    MoveProbe game({cellsOf(host), host.ServerSocket1->Connections(0)->Tcp()},
                   {cellsOf(guest), guest.ClientSocket1->Socket()->Tcp()},
                   [&] {
                       host.ClearBoard();
                       host.SetBoardEnabled(true);
                       guest.ClearBoard();
                       guest.SetBoardEnabled(false);
                   },
                   waiter);
    MoveProbe same({reference.host->cells(), reference.hostSocket}, {reference.guest->cells(), reference.guestSocket},
                   [&] {
                       reference.host->clear();
                       reference.host->setBoardEnabled(true);
                       reference.guest->clear();
                       reference.guest->setBoardEnabled(false);
                   },
                   waiter);
    reference.attach();

    RawPair raw;
    QByteArray pingReceived;
    std::optional<Clock::time_point> pingArrived;
    QObject::connect(&raw.client, &QTcpSocket::readyRead, &raw.client, [&] {
        pingReceived += raw.client.readAll();
        if (pingReceived.size() >= kPing.size()) {
            pingArrived = Clock::now();
            waiter.loop.quit();
        }
    });
    QList<double> pings;
    int pingFailures = 0;
    const auto onePing = [&](bool keep) {
        pingReceived.clear();
        pingArrived.reset();
        QCoreApplication::processEvents();
        Clock::time_point start;
        const bool done = waiter.run(
            [&] {
                start = Clock::now();
                raw.accepted->write(kPing);
            },
            [&] { return pingArrived.has_value(); });
        if (!done || pingReceived != kPing) {
            ++pingFailures;
            return;
        }
        if (keep)
            pings.append(microseconds(*pingArrived - start));
    };

    // Each of the three goes first in turn, so that any drift of the machine's load falls on all alike.
    for (int n = 0; n < kWarmUp + settings.moves; ++n) {
        const int cell = n % 8;
        const bool keep = n >= kWarmUp;
        const std::array<std::function<void()>, 3> turns {
            [&] { game.measure(cell, keep); },
            [&] { same.measure(cell, keep); },
            [&] { onePing(keep); },
        };
        for (size_t turn = 0; turn < turns.size(); ++turn)
            turns[(turn + size_t(n)) % turns.size()]();
    }

    Result result;
    result.name = QStringLiteral("Move latency, host click to guest's open board (median)");
    result.unit = QStringLiteral("us");
    result.measured = median(game.totals);
    result.baseline = median(same.totals);
    result.goal = QStringLiteral("<= %1x same job").arg(kGoalRatio);
    const int failures = game.failures + same.failures + pingFailures;
    result.pass = failures == 0 && game.totals.size() >= 1000 && same.totals.size() >= 1000
        && result.measured <= kGoalRatio * result.baseline;
    result.notes << QStringLiteral("baseline: two shown windows of nine push buttons, placed and lettered like the "
                                   "game's, and a status log set up like the game's, with one loopback socket between "
                                   "them; a click marks the cell, logs the opponent's turn, locks the board and sends "
                                   "the 11-byte move, and the other window reading it logs its own turn, marks the "
                                   "cell and opens the empty ones");
    result.notes << QStringLiteral("%1 moves of each and %2 raw pings measured, interleaved, after %3 of each to warm "
                                   "up; %4 failed")
                        .arg(game.totals.size())
                        .arg(pings.size())
                        .arg(kWarmUp)
                        .arg(failures);
    result.notes << spread(QStringLiteral("game"), game.totals);
    result.notes << spread(QStringLiteral("same job"), same.totals);
    result.notes << QStringLiteral("game, medians of each stage: %1").arg(game.stages());
    result.notes << QStringLiteral("same job, medians of each stage: %1").arg(same.stages());
    result.notes << QStringLiteral("for information, a raw 11-byte ping between two sockets: median %1 us, so the game "
                                   "takes %2x that")
                        .arg(median(pings), 0, 'f', 1)
                        .arg(result.measured / median(pings), 0, 'f', 1);
    return result;
}

} // namespace bench
