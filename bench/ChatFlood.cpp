// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "support/TestSupport.h"

#include <QEventLoop>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <atomic>
#include <optional>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench {
namespace {

constexpr double kGoalMs = 100;
constexpr int kRounds = 3;
// A round that has not drained by then ends with drained false, which fails the benchmark whatever
// its gaps were.
constexpr auto kDrainLimit = std::chrono::seconds(180);
// Long enough for the last repaint after the final read.
constexpr int kSettleMs = 300;

// The raw reader knows it is done by comparing its count with bytes, so bytes must equal the
// summed size of the messages.
struct Flood {
    QString name;
    QList<QByteArray> messages;
    qsizetype bytes = 0;
};

// The text is 15 bytes long and does not divide 16 MiB evenly, so the loop overshoots and
// truncate() cuts the message to exactly 16,777,218 bytes, the two of "2$" included.
Flood oneHugeMessage()
{
    const QByteArray text("Zenkaro Online ");
    QByteArray message("2$");
    const qsizetype size = 16 * 1024 * 1024;
    message.reserve(2 + size);
    while (message.size() < 2 + size)
        message += text;
    message.truncate(2 + size);
    return {QStringLiteral("one 16 MiB chat message"), {message}, message.size()};
}

// No separator follows a message, so in the TCP stream the next "2$" comes directly after the
// previous number.
Flood manySmallMessages()
{
    Flood flood {QStringLiteral("100,000 small chat messages"), {}, 0};
    for (int n = 0; n < 100000; ++n) {
        flood.messages.append(QByteArray("2$hej, wiadomosc nr ") + QByteArray::number(n));
        flood.bytes += flood.messages.last().size();
    }
    return flood;
}

// The other player as a plain blocking socket on its own thread, so that producing the
// flood costs the measured event loop nothing.
class Sender {
public:
    // Returns once the peer is connected. The wait can block the thread that runs the event loop,
    // because the kernel completes a connection to a listening socket before the server accepts
    // it.
    Sender(quint16 port, const Flood &flood)
        : m_flood(flood)
        , m_thread([this, port] { run(port); })
    {
        m_connected.acquire();
        if (m_fd < 0) {
            // The destructor does not run when a constructor throws, and destroying a thread that
            // was not joined would terminate the program.
            m_thread.join();
            throw std::runtime_error("the flooding peer could not connect");
        }
    }

    ~Sender()
    {
        // Set before m_go is released, so a thread that was never started wakes, skips the flood
        // and goes on to close its socket.
        m_abandoned = true;
        m_go.release();
        m_close.release();
        m_thread.join();
    }

    void start() { m_go.release(); }
    // Every byte has left this side's send queue.
    bool delivered() const { return m_delivered; }

private:
    void run(quint16 port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            // Without this, small messages could be held back while earlier data awaits
            // acknowledgement, and the flood would arrive in a different rhythm.
            const int on = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            m_fd = fd;
        } else if (fd >= 0) {
            ::close(fd);
        }
        // Released on failure too, or the constructor would wait forever. It also orders the write
        // of m_fd before the constructor's read, which is why m_fd need not be atomic.
        m_connected.release();
        if (m_fd < 0)
            return;
        m_go.acquire();
        if (!m_abandoned)
            sendFlood();
        // Held open until the measurement ends, so that no disconnection is part of it.
        m_close.acquire();
        ::close(m_fd);
    }

    void sendFlood()
    {
        sendAll();
        int queued = 1;
        // On Linux this counts bytes the other end has not yet acknowledged. At zero they have all
        // reached the receiving kernel, so an empty receive buffer there can then be taken as the
        // end of the flood.
        while (::ioctl(m_fd, TIOCOUTQ, &queued) == 0 && queued > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Also reached when sendAll() gave up early, so that the measurement can still finish.
        m_delivered = true;
    }

    // Stops early only when the form has dropped the connection.
    void sendAll()
    {
        for (const QByteArray &message : m_flood.messages) {
            for (qsizetype sent = 0; sent < message.size();) {
                // send() may take only part of a message, hence the offset. MSG_NOSIGNAL turns a
                // write to a closed connection into an error return instead of a signal that would
                // kill the process.
                const ssize_t n = ::send(m_fd, message.constData() + sent, size_t(message.size() - sent), MSG_NOSIGNAL);
                if (n <= 0)
                    return;
                sent += n;
            }
        }
    }

    // Held by reference: the flood must outlive the sender.
    const Flood &m_flood;
    int m_fd = -1;
    std::atomic<bool> m_delivered = false;
    std::atomic<bool> m_abandoned = false;
    std::binary_semaphore m_connected {0};
    // Released by start() and again on destruction.
    std::counting_semaphore<2> m_go {0};
    std::binary_semaphore m_close {0};
    // Declared last because the thread starts at once and uses the members above, which must be
    // initialised by then.
    std::thread m_thread;
};

// atMs is when the longest gap began, not when it ended; drainedMs has a meaning only if drained
// is true.
struct Gaps {
    double longestMs = 0;
    double atMs = 0;
    double drainedMs = 0;
    qint64 ticks = 0;
    bool drained = false;
};

// Ticks a 1 ms timer from the start of the flood until everything has been read, and then a
// little longer, keeping the longest gap between two ticks.
template <typename Drained>
Gaps measureGaps(Sender &sender, Drained drained)
{
    Gaps gaps;
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    Clock::time_point start;
    Clock::time_point last;
    std::optional<Clock::time_point> drainedAt;
    // A blocked event loop delays the next tick, so the gap shows how long it was blocked: ticks
    // at 5, 6 and 86 ms give longestMs 80 and atMs 6.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const Clock::time_point now = Clock::now();
        const double gap = milliseconds(now - last);
        if (gap > gaps.longestMs) {
            gaps.longestMs = gap;
            gaps.atMs = milliseconds(last - start);
        }
        last = now;
        ++gaps.ticks;
        // delivered() has to hold first, as drained() alone may also be true before the first byte
        // or in a pause between two reads.
        if (!drainedAt && sender.delivered() && drained())
            drainedAt = now;
        if ((drainedAt && now - *drainedAt > std::chrono::milliseconds(kSettleMs)) || now - start > kDrainLimit)
            loop.quit();
    });
    // The clock starts before the sender is released, so the gap up to the first tick counts as
    // well.
    start = Clock::now();
    last = start;
    tick.start();
    sender.start();
    loop.exec();
    gaps.drained = drainedAt.has_value();
    if (drainedAt)
        gaps.drainedMs = milliseconds(*drainedAt - start);
    return gaps;
}

QString describe(const Gaps &gaps)
{
    return QStringLiteral("longest gap %1 ms, %2 ms after the flood began; all read after %3 ms; %4 ticks")
        .arg(gaps.longestMs, 0, 'f', 1)
        .arg(gaps.atMs, 0, 'f', 1)
        .arg(gaps.drained ? QString::number(gaps.drainedMs, 'f', 1) : QStringLiteral("(never)"))
        .arg(gaps.ticks);
}

// The baseline: the same flood and the same timer, with a socket that only counts what it reads.
// It shows how much of the gap comes from Qt and the machine and not from the form.
Gaps floodRawReader(const Flood &flood)
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    Sender sender(server.serverPort(), flood);
    if (!QTest::qWaitFor([&] { return server.hasPendingConnections(); }, 5000))
        throw std::runtime_error("the raw reader was never reached");
    std::unique_ptr<QTcpSocket> reader(server.nextPendingConnection());
    qsizetype received = 0;
    QObject::connect(reader.get(), &QTcpSocket::readyRead, reader.get(), [&] { received += reader->readAll().size(); });
    return measureGaps(sender, [&] { return received == flood.bytes; });
}

struct FormFigures {
    Gaps gaps;
    int chatLines = 0;
    qsizetype longestLine = 0;
    qsizetype shownCharacters = 0;
};

// Hosting starts before the sender is made, because its constructor needs a listening port. The
// enabled board then shows that the form has taken the peer as its opponent.
FormFigures floodForm(const Flood &flood)
{
    BoxWatcher boxes;
    auto form = makeForm(freePort());
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    Sender sender(form->ServerSocket1->Port, flood);
    if (!QTest::qWaitFor([&] { return form->b1->isEnabled(); }, 5000))
        throw std::runtime_error("the host form never accepted the flooding peer");
    // A connection the form has dropped counts as read to the end.
    const QPointer<TCustomWinSocket> connection = form->ServerSocket1->Connections(0);
    // Unread bytes can wait in two places, Qt's own buffer and the kernel's, and both must be
    // empty. The guarded pointer turns null if the form deletes the connection, which ends the
    // wait as well.
    const auto drained = [&] {
        QTcpSocket *tcp = connection ? connection->Tcp() : nullptr;
        int inKernel = 0;
        return !tcp || tcp->state() != QAbstractSocket::ConnectedState
            || (tcp->bytesAvailable() == 0 && ::ioctl(int(tcp->socketDescriptor()), FIONREAD, &inKernel) == 0
                && inKernel == 0);
    };
    FormFigures figures;
    figures.gaps = measureGaps(sender, drained);
    if (!boxes.boxes().isEmpty())
        throw std::runtime_error("a box opened during the chat flood");
    const QTextDocument *chat = form->Memo2->document();
    for (QTextBlock block = chat->begin(); block.isValid(); block = block.next()) {
        // A block's length includes its separator, so an empty line has length 1 and "hej" has 4;
        // hence the subtraction of one below.
        if (block.length() > 1)
            ++figures.chatLines;
        figures.longestLine = std::max(figures.longestLine, qsizetype(block.length() - 1));
        figures.shownCharacters += block.length() - 1;
    }
    return figures;
}

} // namespace

// Each flood gives one result, whose figures are the worst of its rounds: form gaps of 40, 55 and
// 48 ms are reported as 55 ms.
QList<Result> chatFlood(const Settings &)
{
    QList<Result> results;
    for (const Flood &flood : {oneHugeMessage(), manySmallMessages()}) {
        Result result;
        result.name = QStringLiteral("Chat flood, %1: longest event-loop gap").arg(flood.name);
        result.unit = QStringLiteral("ms");
        result.goal = QStringLiteral("<= %1 ms").arg(kGoalMs);
        result.notes << QStringLiteral("%1 bytes from a peer on another thread, to a fresh host form and to a "
                                       "QTcpSocket that reads and discards, %2 rounds of each taking turns first; "
                                       "the longest gap of every round counts")
                            .arg(flood.bytes)
                            .arg(kRounds);
        bool drained = true;
        for (int round = 0; round < kRounds; ++round) {
            Gaps raw;
            FormFigures form;
            // Rounds 1 and 3 begin with the raw reader and round 2 with the form, so that neither
            // always runs on a process the other has warmed up.
            if (round % 2 == 0) {
                raw = floodRawReader(flood);
                form = floodForm(flood);
            } else {
                form = floodForm(flood);
                raw = floodRawReader(flood);
            }
            drained = drained && form.gaps.drained;
            result.measured = std::max(result.measured, form.gaps.longestMs);
            result.baseline = std::max(result.baseline, raw.longestMs);
            result.notes << QStringLiteral("round %1 form: ").arg(round + 1) + describe(form.gaps);
            result.notes << QStringLiteral("round %1 raw:  ").arg(round + 1) + describe(raw);
            if (round == 0)
                result.notes << QStringLiteral("round 1 form's chat log afterwards: %1 lines, longest %2 characters, "
                                               "%3 characters in all")
                                    .arg(form.chatLines)
                                    .arg(form.longestLine)
                                    .arg(form.shownCharacters);
        }
        // Only the form decides: the baseline is reported for comparison, and a raw reader that
        // never drained does not fail the result.
        result.pass = drained && result.measured <= kGoalMs;
        // The peak never falls, so the second flood's figure includes whatever the first one
        // reached.
        result.notes << QStringLiteral("peak RSS of the process so far %1 MiB").arg(peakResidentMiB(), 0, 'f', 0);
        results.append(result);
    }
    return results;
}

} // namespace bench
