#include "Bench.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <array>
#include <optional>
#include <stdexcept>

namespace bench {
namespace {

constexpr int kWarmUp = 100;
constexpr int kDeadlineMs = 1000;
constexpr double kGoalRatio = 1.5;
const QByteArray kPing("1$000010000");

std::array<QPushButton *, 9> cellsOf(const TForm1 &form)
{
    return {form.b1, form.b2, form.b3, form.b4, form.b5, form.b6, form.b7, form.b8, form.b9};
}

// Notes the moment the guest's board shows the host's mark with every other cell open.
// The board code is applied cell by cell from b1, so only the last cell to open can
// complete the picture; watching just that one keeps the probe off the measured path.
// A mark on b9 is set after the last cell opens, with no event to see it by, so the host
// plays b1 to b8 only.
class BoardArrival : public QObject {
public:
    BoardArrival(const TForm1 &guest, QEventLoop &loop)
        : m_cells(cellsOf(guest))
        , m_loop(loop)
    {
        for (QPushButton *cell : m_cells)
            cell->installEventFilter(this);
    }

    void expect(int cell)
    {
        m_cell = cell;
        m_last = m_cells[8];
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
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && watched == m_last && !arrived && boardShowsMove()) {
            arrived = Clock::now();
            m_loop.quit();
        }
        return false;
    }

private:
    std::array<QPushButton *, 9> m_cells;
    QEventLoop &m_loop;
    QPushButton *m_last = nullptr;
    int m_cell = 0;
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

// Lets both windows repaint what the last move and the reset changed, so that each
// measurement starts from an idle loop.
void settle()
{
    for (int n = 0; n < 3; ++n)
        QCoreApplication::processEvents();
}

} // namespace

Result moveLatency(const Settings &settings)
{
    FormPair forms = joinedForms();
    TForm1 &host = *forms.host;
    TForm1 &guest = *forms.guest;
    const auto hostCells = cellsOf(host);

    QEventLoop loop;
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setInterval(kDeadlineMs);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        // A box would hold the loop in its own; no move here may end a game.
        BoxWatcher().dismissOpenBox();
        loop.quit();
    });

    BoardArrival arrival(guest, loop);

    // Where a move's time goes: the click handler, the wait until the host's socket hands the
    // bytes to the kernel, the way to the guest's socket, and the guest's handling.
    std::optional<Clock::time_point> clicked;
    std::optional<Clock::time_point> written;
    std::optional<Clock::time_point> readable;
    QObject::connect(host.ServerSocket1->Connections(0)->Tcp(), &QTcpSocket::bytesWritten, &loop, [&] {
        if (!written)
            written = Clock::now();
    });
    QObject::connect(guest.ClientSocket1->Socket()->Tcp(), &QTcpSocket::readyRead, &loop, [&] {
        if (!readable)
            readable = Clock::now();
    });
    QList<double> inHandler;
    QList<double> toKernel;
    QList<double> overLoopback;
    QList<double> inGuest;

    RawPair raw;
    QByteArray pingReceived;
    std::optional<Clock::time_point> pingArrived;
    QObject::connect(&raw.client, &QTcpSocket::readyRead, &raw.client, [&] {
        pingReceived += raw.client.readAll();
        if (pingReceived.size() >= kPing.size()) {
            pingArrived = Clock::now();
            loop.quit();
        }
    });

    int failures = 0;
    const auto oneMove = [&](int cell) -> std::optional<double> {
        host.ClearBoard();
        host.SetBoardEnabled(true);
        guest.ClearBoard();
        guest.SetBoardEnabled(false);
        settle();
        arrival.expect(cell);
        written.reset();
        readable.reset();
        timedOut = false;
        deadline.start();
        const Clock::time_point start = Clock::now();
        QTest::mouseClick(hostCells[size_t(cell)], Qt::LeftButton);
        clicked = Clock::now();
        if (!arrival.arrived)
            loop.exec();
        deadline.stop();
        if (timedOut || !arrival.arrived || !arrival.boardShowsMove() || !written || !readable) {
            ++failures;
            return std::nullopt;
        }
        inHandler.append(microseconds(*clicked - start));
        toKernel.append(microseconds(*written - *clicked));
        overLoopback.append(microseconds(*readable - *written));
        inGuest.append(microseconds(*arrival.arrived - *readable));
        return microseconds(*arrival.arrived - start);
    };
    std::optional<Clock::time_point> pingWritten;
    QObject::connect(raw.accepted, &QTcpSocket::bytesWritten, &loop, [&] {
        if (!pingWritten)
            pingWritten = Clock::now();
    });
    QList<double> pingToKernel;
    QList<double> pingOverLoopback;
    const auto onePing = [&]() -> std::optional<double> {
        pingReceived.clear();
        pingArrived.reset();
        pingWritten.reset();
        settle();
        timedOut = false;
        deadline.start();
        const Clock::time_point start = Clock::now();
        raw.accepted->write(kPing);
        if (!pingArrived)
            loop.exec();
        deadline.stop();
        if (timedOut || !pingArrived || pingReceived != kPing || !pingWritten) {
            ++failures;
            return std::nullopt;
        }
        pingToKernel.append(microseconds(*pingWritten - start));
        pingOverLoopback.append(microseconds(*pingArrived - *pingWritten));
        return microseconds(*pingArrived - start);
    };

    QList<double> moves;
    QList<double> pings;
    for (int n = 0; n < kWarmUp + settings.moves; ++n) {
        const int cell = n % 8;
        // Alternating which goes first spreads any drift of the machine over both.
        std::optional<double> move;
        std::optional<double> ping;
        if (n % 2 == 0) {
            move = oneMove(cell);
            ping = onePing();
        } else {
            ping = onePing();
            move = oneMove(cell);
        }
        if (n < kWarmUp)
            continue;
        if (move)
            moves.append(*move);
        if (ping)
            pings.append(*ping);
    }

    Result result;
    result.name = QStringLiteral("Move latency, host click to guest board (median)");
    result.unit = QStringLiteral("us");
    result.measured = median(moves);
    result.baseline = median(pings);
    result.goal = QStringLiteral("<= %1x raw").arg(kGoalRatio);
    result.pass = failures == 0 && moves.size() >= 1000 && result.measured <= kGoalRatio * result.baseline;
    result.notes << QStringLiteral("%1 moves and %2 raw pings measured, interleaved, after %3 of each to warm up; %4 failed")
                        .arg(moves.size())
                        .arg(pings.size())
                        .arg(kWarmUp)
                        .arg(failures);
    result.notes << QStringLiteral("moves: p10 %1 us, p90 %2 us, p99 %3 us; raw: p10 %4 us, p90 %5 us, p99 %6 us")
                        .arg(percentile(moves, 0.1), 0, 'f', 1)
                        .arg(percentile(moves, 0.9), 0, 'f', 1)
                        .arg(percentile(moves, 0.99), 0, 'f', 1)
                        .arg(percentile(pings, 0.1), 0, 'f', 1)
                        .arg(percentile(pings, 0.9), 0, 'f', 1)
                        .arg(percentile(pings, 0.99), 0, 'f', 1);
    result.notes << QStringLiteral("move, medians of each stage: click handler %1 us, then until the host's socket "
                                   "writes to the kernel %2 us, then until the guest's socket is readable %3 us, then "
                                   "the guest's handling until its board shows the move %4 us")
                        .arg(median(inHandler), 0, 'f', 1)
                        .arg(median(toKernel), 0, 'f', 1)
                        .arg(median(overLoopback), 0, 'f', 1)
                        .arg(median(inGuest), 0, 'f', 1);
    result.notes << QStringLiteral("raw, medians of each stage: until the socket writes to the kernel %1 us, then "
                                   "until the reader has read the bytes %2 us")
                        .arg(median(pingToKernel), 0, 'f', 1)
                        .arg(median(pingOverLoopback), 0, 'f', 1);
    return result;
}

} // namespace bench
