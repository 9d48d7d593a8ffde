// SPDX-License-Identifier: MIT
#include "Bench.h"

#include "network/page/WebGuest.h"
#include "support/Browser.h"
#include "support/TestSupport.h"

#include <QHash>
#include <QPointer>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <memory>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// Two minutes, as long as the hold: several pings of the cadence between games, whatever its
// phase as the window opens.
constexpr int kIdleSeconds = 120;
// While the page waits for the host's move: the cadence of a game.
constexpr int kPlayingSeconds = 15;
constexpr double kGoalFramesPerMinute = 5;

enum Opcode { kPing = 0x9, kPong = 0xa };

// Whole WebSocket frames in data, counted by opcode and taken out; a partial one stays.
void countFrames(QByteArray &data, QHash<int, int> &counts)
{
    for (;;) {
        if (data.size() < 2)
            return;
        const auto *bytes = reinterpret_cast<const uchar *>(data.constData());
        qsizetype header = 2;
        quint64 length = bytes[1] & 0x7f;
        if (length == 126) {
            header = 4;
            if (data.size() < header)
                return;
            length = qFromBigEndian<quint16>(bytes + 2);
        } else if (length == 127) {
            header = 10;
            if (data.size() < header)
                return;
            length = qFromBigEndian<quint64>(bytes + 2);
        }
        if (bytes[1] & 0x80)
            header += 4;
        if (quint64(data.size()) < header + length)
            return;
        ++counts[bytes[0] & 0x0f];
        data.remove(0, qsizetype(header + length));
    }
}

int sum(const QHash<int, int> &counts)
{
    int total = 0;
    for (int count : counts)
        total += count;
    return total;
}

// A loopback relay between the browser and the page's port that counts the frames of every
// WebSocket passing through it, each way; other HTTP connections pass uncounted.
class FrameCounter : public QObject {
public:
    explicit FrameCounter(quint16 target)
        : m_target(target)
    {
        connect(&m_server, &QTcpServer::newConnection, this, &FrameCounter::take);
        if (!m_server.listen(QHostAddress::LocalHost))
            throw std::runtime_error("the frame counter could not listen");
    }

    quint16 port() const { return m_server.serverPort(); }
    void clear()
    {
        toPage.clear();
        fromPage.clear();
    }
    int total() const { return sum(toPage) + sum(fromPage); }

    QHash<int, int> toPage;
    QHash<int, int> fromPage;

private:
    struct Link {
        QPointer<QTcpSocket> near;
        std::unique_ptr<QTcpSocket> far = std::make_unique<QTcpSocket>();
        QByteArray up;
        QByteArray down;
        // Known once the host answered the first request: only a WebSocket is counted.
        bool answered = false;
        bool webSocket = false;
    };

    void take()
    {
        while (QTcpSocket *near = m_server.nextPendingConnection()) {
            Link *l = m_links.emplace_back(std::make_unique<Link>()).get();
            l->near = near;
            connect(near, &QTcpSocket::readyRead, this, [this, l] {
                const QByteArray bytes = l->near->readAll();
                l->far->write(bytes);
                up(*l, bytes);
            });
            connect(l->far.get(), &QTcpSocket::readyRead, this, [this, l] {
                const QByteArray bytes = l->far->readAll();
                if (l->near)
                    l->near->write(bytes);
                down(*l, bytes);
            });
            connect(near, &QTcpSocket::disconnected, l->far.get(), &QTcpSocket::disconnectFromHost);
            connect(l->far.get(), &QTcpSocket::disconnected, near, &QTcpSocket::disconnectFromHost);
            l->far->connectToHost(QHostAddress::LocalHost, m_target);
        }
    }

    void up(Link &link, const QByteArray &bytes)
    {
        if (link.answered && !link.webSocket)
            return;
        link.up += bytes;
        if (link.webSocket)
            countFrames(link.up, fromPage);
    }

    void down(Link &link, const QByteArray &bytes)
    {
        if (link.answered && !link.webSocket)
            return;
        link.down += bytes;
        if (!link.answered) {
            const qsizetype end = link.down.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            link.answered = true;
            link.webSocket = link.down.startsWith("HTTP/1.1 101");
            if (!link.webSocket)
                return;
            // The browser sends nothing after its request before the answer.
            link.down.remove(0, end + 4);
            link.up.remove(0, link.up.indexOf("\r\n\r\n") + 4);
            countFrames(link.up, fromPage);
        }
        countFrames(link.down, toPage);
    }

    quint16 m_target;
    QTcpServer m_server;
    std::vector<std::unique_ptr<Link>> m_links;
};

void require(bool condition, const char *what)
{
    if (!condition)
        throw std::runtime_error(what);
}

double perMinute(int frames, int seconds)
{
    return 60.0 * frames / seconds;
}

QString breakdown(const FrameCounter &counter)
{
    const int pings = counter.toPage.value(kPing);
    const int pongs = counter.fromPage.value(kPong);
    return QStringLiteral("to the page %1 pings and %2 other frames, from the page %3 pongs and %4 other frames")
        .arg(pings)
        .arg(sum(counter.toPage) - pings)
        .arg(pongs)
        .arg(sum(counter.fromPage) - pongs);
}

} // namespace

// The page's WebSocket between games: a page in headless Chromium joins through a relay
// that counts the frames each way; the host wins a game, both players dismiss their
// results, and for kIdleSeconds nothing is played. The reference is the same count for
// kPlayingSeconds during a game, while the page waits for the host's first move.
Result webIdle(const Settings &)
{
    Browser browser;
    require(browser.isReady(), "Chromium did not start");
    BoxWatcher boxes;
    auto host = makeForm(freePort());
    host->WebGuest1->Port = freePort();
    FrameCounter counter(host->WebGuest1->Port);
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    require(browser.open(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(counter.port()))), "the page did not load");
    require(waitPromptly([&] { return host->Edit1->isEnabled(); }), "the page did not join");

    counter.clear();
    QTest::qWait(kPlayingSeconds * 1000);
    const int playing = counter.total();
    const QString playingBreakdown = breakdown(counter);

    const auto pageMoves = [&](int n) {
        const QString cell = QStringLiteral("document.getElementById('b%1')").arg(n);
        require(browser.waitFor(QStringLiteral("%1.getAttribute('aria-disabled') === 'false'").arg(cell)) && browser.click(QStringLiteral("#b%1").arg(n)),
                "the page could not move");
    };
    const auto hostMoves = [&](QPushButton *cell) {
        require(waitPromptly([&] { return cell->isEnabled(); }), "the host's turn did not come");
        QTest::mouseClick(cell, Qt::LeftButton);
    };
    hostMoves(host->b1);
    pageMoves(4);
    hostMoves(host->b2);
    pageMoves(5);
    hostMoves(host->b3);
    require(waitPromptly([&] { return boxes.boxes().size() == 1; }), "the host's result did not show");
    require(browser.waitFor(QStringLiteral("document.getElementById('Notice').open")) && browser.click(QStringLiteral("#NoticeOk")),
            "the page's result could not be dismissed");
    require(browser.waitFor(QStringLiteral("!document.getElementById('Button1').hidden")), "the page was offered no next game");

    counter.clear();
    QTest::qWait(kIdleSeconds * 1000);
    const int idle = counter.total();
    require(host->ServerSocket1->ActiveConnections() == 1 && !lines(host->Memo1).filter(QStringLiteral("stracił")).size(),
            "the page's connection did not last the wait");

    Result result;
    result.name = QStringLiteral("web guest: the page's WebSocket frames per minute between games, both ways, over %1 s")
                      .arg(kIdleSeconds);
    result.unit = QStringLiteral("frames/min");
    result.measured = perMinute(idle, kIdleSeconds);
    result.baseline = perMinute(playing, kPlayingSeconds);
    result.goal = QStringLiteral("<= %1").arg(kGoalFramesPerMinute);
    result.pass = result.measured <= kGoalFramesPerMinute;
    result.notes << QStringLiteral("between games, from both results dismissed on: %1 frames in %2 s; %3")
                        .arg(idle)
                        .arg(kIdleSeconds)
                        .arg(breakdown(counter))
                 << QStringLiteral("baseline: during a game, the page waiting for the host's move: %1 frames in %2 s; %3")
                        .arg(playing)
                        .arg(kPlayingSeconds)
                        .arg(playingBreakdown);
    return result;
}

} // namespace bench
