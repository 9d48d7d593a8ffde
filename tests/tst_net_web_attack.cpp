// SPDX-License-Identifier: MIT
// The page's port attacked for real, as anyone who can reach it could: raw sockets from
// addresses of this test's own network, sending without end, while a friend from another
// address loads the page.
#include "network/page/WebGuest.h"
#include "network/page/WebListener.h"
#include "network/resume/ResumeChannel.h"
#include "support/Crowd.h"
#include "support/Heap.h"
#include "support/OwnNetwork.h"
#include "support/Relay.h"
#include "support/Resumable.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QWebSocket>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The host's address, the attacker's and the friend's, all on this namespace's loopback.
const char *const kHost = "192.0.2.1";
const char *const kAttacker = "198.51.100.7";
const char *const kFriend = "203.0.113.9";
// A crowd of attackers, each from an address of its own: 198.51.100.10 and on.
constexpr int kCrowd = 50;
const QByteArray kCrowdPrefix = "198.51.100.";
constexpr int kCrowdFirst = 10;

// Loads the page as a browser would; its time in milliseconds, or -1 when it did not come.
qint64 loadPage(quint16 port, const char *from = kFriend)
{
    QElapsedTimer took;
    took.start();
    const int fd = ConnectFrom(from, kHost, port);
    if (fd < 0)
        return -1;
    const QByteArray request = "GET / HTTP/1.1\r\nHost: "_ba + kHost + ':' + QByteArray::number(port) + "\r\n\r\n";
    QByteArray answer;
    if (::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()) {
        char buffer[16384];
        for (ssize_t n; !answer.contains("</html>") && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            answer.append(buffer, n);
    }
    ::close(fd);
    return answer.startsWith("HTTP/1.1 200") && answer.contains("</html>") ? took.elapsed() : -1;
}

// Something running on a thread of its own until told to stop. The host lives on the
// test's thread: while the work ends, the event loop runs, so that a request under way is
// answered rather than left to its time limit.
class Background {
public:
    explicit Background(std::function<void(const std::atomic_bool &)> work)
        : m_thread([this, work] {
            work(m_stop);
            m_done = true;
        })
    {
    }
    ~Background()
    {
        m_stop = true;
        // Every piece of work ends within a few seconds of being told to.
        (void)QTest::qWaitFor([this] { return bool(m_done); }, 60000);
        m_thread.join();
    }

private:
    std::atomic_bool m_stop = false;
    std::atomic_bool m_done = false;
    std::thread m_thread;
};

// Sends the head, then the endless part again and again, as fast as the host takes it; once
// the host closes the connection, starts again on a new one.
void attack(const std::atomic_bool &stop, quint16 port, const QByteArray &head, const QByteArray &endless)
{
    const QByteArray more = endless.repeated(qMax<qsizetype>(1, 64 * 1024 / endless.size()));
    while (!stop) {
        const int fd = ConnectFrom(kAttacker, kHost, port);
        if (fd < 0)
            continue;
        bool open = ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size();
        while (open && !stop) {
            open = ::send(fd, more.constData(), size_t(more.size()), MSG_NOSIGNAL) > 0;
            char answer[4096];
            while (::recv(fd, answer, sizeof answer, MSG_DONTWAIT) > 0) {
            }
        }
        ::close(fd);
    }
}

// What the crowd does to one of the host's ports.
struct CrowdAttack {
    bool gamePort = false;
    // "%": the host and the page's port; "#": the game port the guest joined.
    QByteArray request;
    int heldPerAddress = 1;
};
} // namespace
Q_DECLARE_METATYPE(CrowdAttack)
namespace {

// A WebSocket upgrade of the page's port, with the origin when one is given.
QByteArray upgrade(const QByteArray &path, bool withOrigin)
{
    return "GET " + path
        + " HTTP/1.1\r\nHost: %\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
          "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        + (withOrigin ? "Origin: http://%\r\n"_ba : QByteArray()) + "\r\n";
}

// The page's WebSocket as the test drives it, from the host's own address.
struct TestPage {
    QWebSocket socket;
    QStringList received;
    bool closed = false;

    explicit TestPage(quint16 port)
        : socket(u"http://%1:%2"_s.arg(QLatin1String(kHost)).arg(port))
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString &m) { received << m; });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
    }
    void open(quint16 port, const QString &path)
    {
        socket.open(QUrl(u"ws://%1:%2%3"_s.arg(QLatin1String(kHost)).arg(port).arg(path)));
    }
    QString notice(const QString &name) const
    {
        const QStringList found = received.filter(QRegularExpression(u"^0\\$"_s + name + u' '));
        return found.isEmpty() ? QString() : found.constLast().sliced(3 + name.size());
    }
};

// A client's text frame, masked as a browser's are: a mask of zeros leaves the payload as it is.
QByteArray maskedFrame(const QByteArray &payload)
{
    QByteArray frame(1, char(0x81));
    if (payload.size() < 126) {
        frame += char(0x80 | payload.size());
    } else {
        frame += char(0x80 | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xff);
    }
    return frame + QByteArray(4, '\0') + payload;
}

// Joins as the page would, sends the first frame, then the next again and again, as fast as
// the host takes them; once the host closes the connection, tries to join again. Counts the
// bytes sent.
struct Flood {
    QByteArray first;
    QByteArray payload;
    std::atomic<qint64> sent = 0;
};
void floodAsPage(const std::atomic_bool &stop, quint16 port, Flood &flood)
{
    const QByteArray at = QByteArray(kHost) + ':' + QByteArray::number(port);
    const QByteArray upgrade = "GET /ws HTTP/1.1\r\nHost: " + at
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
          "Sec-WebSocket-Version: 13\r\nOrigin: http://"
        + at + "\r\n\r\n";
    const QByteArray frames = maskedFrame(flood.payload).repeated(qMax<qsizetype>(1, 64 * 1024 / (flood.payload.size() + 8)));
    const QByteArray first = maskedFrame(flood.first);
    while (!stop) {
        const int fd = ConnectFrom(kAttacker, kHost, port);
        if (fd < 0)
            continue;
        QByteArray answer;
        char buffer[4096];
        if (::send(fd, upgrade.constData(), size_t(upgrade.size()), MSG_NOSIGNAL) == upgrade.size()) {
            for (ssize_t n; !answer.contains("\r\n\r\n") && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                answer.append(buffer, n);
        }
        const bool joined = answer.startsWith("HTTP/1.1 101")
            && ::send(fd, first.constData(), size_t(first.size()), MSG_NOSIGNAL) == first.size();
        for (ssize_t n; joined && !stop && (n = ::send(fd, frames.constData(), size_t(frames.size()), MSG_NOSIGNAL)) > 0;) {
            flood.sent += n;
            while (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
            }
        }
        ::close(fd);
    }
}

} // namespace

class WebAttackTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TForm1> host;

private slots:
    void initTestCase()
    {
        QStringList addresses {QLatin1String(kHost), QLatin1String(kAttacker), QLatin1String(kFriend)};
        for (int n = 0; n < kCrowd; ++n)
            addresses << QString::fromLatin1(kCrowdPrefix + QByteArray::number(kCrowdFirst + n));
        for (const QString &address : addresses)
            QCOMPARE(QProcess::execute(u"ip"_s, {u"addr"_s, u"add"_s, address + u"/32"_s, u"dev"_s, u"lo"_s}), 0);
    }

    void init()
    {
        // Whatever the crowd does, the host never uses a connection it has closed.
        QTest::failOnWarning(QRegularExpression(u"device not open"_s));
        // The network is this test's own, so the ports are known to be free, and below the
        // range the attackers' connections take theirs from.
        host = makeForm(3030);
        host->WebGuest1->Port = WebGuest::kDefaultPort;
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QVERIFY(host->WebGuest1->Active());
        // The first page served makes what every later one reuses. The page is loaded on
        // a thread of its own, as the host serves it in this one.
        std::atomic<qint64> took = -2;
        Background first([&](const std::atomic_bool &) { took = loadPage(host->WebGuest1->Port); });
        QVERIFY(QTest::qWaitFor([&] { return took != -2; }, 15000));
        QVERIFY(took >= 0);
    }

    void cleanup() { host.reset(); }

    void bytesBeforeARequest_data()
    {
        QTest::addColumn<QByteArray>("head"); // "%": the host and the page's port
        QTest::addColumn<QByteArray>("endless");
        QTest::newRow("a body of 100 GB") << "POST / HTTP/1.1\r\nHost: %\r\nContent-Length: 100000000000\r\n\r\n"_ba << "x"_ba;
        QTest::newRow("a chunked body") << "POST / HTTP/1.1\r\nHost: %\r\nTransfer-Encoding: chunked\r\n\r\n"_ba
                                        << "10000\r\n"_ba + QByteArray(0x10000, 'x') + "\r\n"_ba;
        QTest::newRow("an upgrade with a body")
            << "GET /ws HTTP/1.1\r\nHost: %\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
               "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nOrigin: http://%\r\nContent-Length: 99999999999\r\n\r\n"_ba
            << "x"_ba;
        QTest::newRow("a header that never ends") << "GET / HTTP/1.1\r\nHost: %\r\nX-Long: "_ba << "a"_ba;
    }

    // Two connections send without end, starting again each time they are cut off: the
    // host's heap stays small, and a friend polling the page gets it every time.
    void bytesBeforeARequest()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, endless);
        const quint16 port = host->WebGuest1->Port;
        head.replace('%', QByteArray(kHost) + ':' + QByteArray::number(port));
        const qint64 before = heapInUse();
        qint64 most = before;
        std::atomic_int tries = 0;
        std::atomic_int loaded = 0;
        std::atomic<qint64> slowest = 0;
        {
            const auto attacker = [&](const std::atomic_bool &stop) { attack(stop, port, head, endless); };
            Background first(attacker);
            Background second(attacker);
            Background friendPolling([&](const std::atomic_bool &stop) {
                while (!stop) {
                    const qint64 took = loadPage(port);
                    if (stop)
                        break;
                    ++tries;
                    if (took >= 0) {
                        ++loaded;
                        slowest = std::max<qint64>(slowest, took);
                    }
                }
            });
            // Long enough for many connections to be cut off and begun again.
            QElapsedTimer attacking;
            attacking.start();
            const QDeadlineTimer hangGuard(120000);
            while ((attacking.elapsed() < 4000 || tries < 10) && !hangGuard.hasExpired()) {
                QTest::qWait(20);
                most = std::max(most, heapInUse());
            }
        }
        qInfo("heap grew by %lld KiB at most; the friend got the page %d times of %d, in %lld ms at the slowest",
              (most - before) / 1024, int(loaded), int(tries), qint64(slowest));
        QCOMPARE_LT(most - before, 20 << 20);
        QCOMPARE(int(loaded), int(tries));
    }

    // A crowd of 50 addresses attacks the host's ports as it likes, while a guest joins and
    // plays: the guest gets its way back, and keeps the game across a drop, whether a copy or
    // the page; a friend from another address gets the page.
    void crowdAttacks_data()
    {
        QTest::addColumn<CrowdAttack>("attack");
        QTest::addColumn<bool>("page");
        const QList<std::pair<const char *, CrowdAttack>> attacks {
            {"idle connections to the page's port, 4 each", {false, {}, 4}},
            {"one idle connection each", {false, {}, 1}},
            {"loading the page in a loop", {false, "GET / HTTP/1.1\r\nHost: %\r\n\r\n"_ba, 1}},
            {"asking for the side channel", {false, upgrade("/resume?game=#", false), 2}},
            {"claiming the seat as a copy", {false, upgrade("/resume?prove=1&received=0", false), 2}},
            {"claiming the seat as the page", {false, upgrade("/ws?prove=1&received=0", true), 2}},
            {"idle connections to the game port", {true, {}, 4}},
        };
        for (const auto &[name, attack] : attacks) {
            QTest::addRow("%s, a copy comes back", name) << attack << false;
            QTest::addRow("%s, the page comes back", name) << attack << true;
        }
    }
    void crowdAttacks()
    {
        QFETCH(CrowdAttack, attack);
        QFETCH(bool, page);
        host.reset();
        auto resumable = makeResumableHost();
        const quint16 pagePort = resumable->WebGuest1->Port;
        const quint16 gamePort = resumable->ServerSocket1->Port;
        Relay gameRelay(gamePort);
        Relay pageRelay(pagePort);
        resumable->ServerSocket1->ForwardedPorts.append(gameRelay.port());
        auto guest = makeResumableGuest(gameRelay.port(), pageRelay.port());
        attack.request.replace('#', QByteArray::number(gameRelay.port()));
        attack.request.replace('%', QByteArray(kHost) + ':' + QByteArray::number(pagePort));

        std::atomic_int tries = 0;
        std::atomic_int loaded = 0;
        std::atomic<qint64> slowest = 0;
        int opened = 0;
        QElapsedTimer took;
        qint64 joined = 0;
        qint64 back = 0;
        {
            // The game's first connection is its guest, whoever that is: the crowd comes to
            // the game port once the guest is in, and to the page's port before.
            QTest::mouseClick(resumable->Button1, Qt::LeftButton);
            std::optional<Crowd> crowd;
            // Under way once every address holds what it may.
            const auto attackNow = [&] {
                crowd.emplace(kCrowdPrefix, kCrowdFirst, kCrowd,
                              Crowd::Attack {kHost, attack.gamePort ? gamePort : pagePort, attack.request, attack.heldPerAddress});
                return QTest::qWaitFor([&] { return crowd->Opened() >= attack.heldPerAddress * kCrowd; }, kTimeout);
            };
            if (!attack.gamePort)
                QVERIFY(attackNow());
            Background friendTrying([&](const std::atomic_bool &stop) {
                for (; tries < 20 && !stop; ++tries) {
                    const qint64 ms = loadPage(pagePort);
                    loaded += ms >= 0 ? 1 : 0;
                    slowest = std::max(slowest.load(), ms);
                }
            });
            took.start();
            std::unique_ptr<TestPage> browser;
            if (page) {
                browser = std::make_unique<TestPage>(pagePort);
                browser->open(pagePort, u"/ws?resumable=1"_s);
                QVERIFY(QTest::qWaitFor([&] { return !browser->notice(u"secret"_s).isEmpty(); }, kTimeout));
            } else {
                guest->eSerwerHost->setText(u"127.0.0.1"_s);
                QTest::mouseClick(guest->bConnect, Qt::LeftButton);
                QVERIFY(QTest::qWaitFor([&] { return resumableOnBoth(*resumable, *guest); }, kTimeout));
            }
            joined = took.elapsed();
            if (attack.gamePort)
                QVERIFY(attackNow());
            took.restart();
            if (page) {
                const QString secret = browser->notice(u"secret"_s);
                browser->socket.abort();
                QVERIFY(QTest::qWaitFor([&] { return lines(resumable->Memo1).contains(kHostWaits); }, kTimeout));
                took.restart();
                // A claim found busy, as the host may not yet have seen the drop, tries again.
                while (!lines(resumable->Memo1).contains(kResumed) && took.elapsed() < kTimeout) {
                    browser = std::make_unique<TestPage>(pagePort);
                    browser->open(pagePort, u"/ws?prove=1&received=0"_s);
                    QVERIFY(QTest::qWaitFor([&] { return browser->closed || !browser->notice(u"challenge"_s).isEmpty(); }, kTimeout));
                    if (browser->closed)
                        continue;
                    const QByteArray proof = ResumeProof(secret.toLatin1(), browser->notice(u"challenge"_s).toLatin1());
                    browser->socket.sendTextMessage(u"0$proof "_s + QString::fromLatin1(proof));
                    QVERIFY(QTest::qWaitFor([&] { return browser->closed || !browser->notice(u"taken"_s).isEmpty(); }, kTimeout));
                }
                QVERIFY(lines(resumable->Memo1).contains(kResumed));
            } else {
                gameRelay.reset();
                pageRelay.reset();
                QVERIFY(bothSaid(*resumable, *guest, kResumed));
            }
            back = took.elapsed();
            QVERIFY(QTest::qWaitFor([&] { return tries == 20; }, 20 * 15000));
            opened = crowd->Opened();
        }
        qInfo("joined in %lld ms, back in %lld ms; the friend got the page %d times of 20, in %lld ms at the slowest; "
              "the crowd opened %d connections",
              joined, back, int(loaded), qint64(slowest), opened);
        QCOMPARE_GE(int(loaded), 19);
    }

    // A page that took the seat sends frames as fast as the host takes them: the host keeps
    // little for it, and gives it back.
    void pageFloods_data()
    {
        QTest::addColumn<QByteArray>("payload");
        // What the host takes of it, unless it cuts the page off first: for empty lines half
        // as many messages as it may keep unread, for long ones four times the bytes.
        QTest::addColumn<qint64>("flood");
        QTest::newRow("empty chat lines") << "2$"_ba << qint64(16 << 10);
        QTest::newRow("long chat lines") << "2$"_ba + QByteArray(60000, 'a') << qint64(4 << 20);
    }
    void pageFloods()
    {
        QFETCH(QByteArray, payload);
        QFETCH(qint64, flood);
        BoxWatcher boxes;
        const quint16 port = host->WebGuest1->Port;
        const qint64 before = heapInUse();
        qint64 most = before;
        Flood sending {"2$hej"_ba, payload};
        bool cutOff = false;
        qint64 took = 0;
        {
            Background page([&](const std::atomic_bool &stop) { floodAsPage(stop, port, sending); });
            const auto seat = [&] {
                return host->ServerSocket1->ActiveConnections() == 1 ? host->ServerSocket1->Connections(0) : nullptr;
            };
            QVERIFY(QTest::qWaitFor([&] { return seat() != nullptr; }, kTimeout));
            // Until the host has taken that much, or cut the page off as it sent more than may
            // wait unread.
            const QDeadlineTimer hangGuard(240000);
            while (seat() && qint64(seat()->ReceivedTotal()) < flood && !hangGuard.hasExpired()) {
                took = qint64(seat()->ReceivedTotal());
                QTest::qWait(20);
                most = std::max(most, heapInUse());
            }
            cutOff = !seat();
            took = cutOff ? took : qint64(seat()->ReceivedTotal());
        }
        QVERIFY(boxes.boxes().isEmpty());
        QVERIFY(QTest::qWaitFor([&] { return host->ServerSocket1->ActiveConnections() == 0; }, kTimeout));
        QTest::qWait(kQuiet);
        const qint64 after = heapInUse();
        qInfo("heap grew by %lld KiB at most, %lld KiB sent, %lld KiB taken%s; %lld KiB after", (most - before) / 1024,
              qint64(sending.sent) >> 10, took >> 10, cutOff ? ", then cut off" : "", (after - before) / 1024);
        QVERIFY(cutOff || took >= flood);
        QCOMPARE_LT(most - before, 8 << 20);
        QCOMPARE_LT(after - before, 8 << 20);
    }

    // One address keeps opening idle connections as fast as they are cut off: a friend
    // from another address still gets the page.
    void oneAddressChurning()
    {
        const quint16 port = host->WebGuest1->Port;
        host->WebGuest1->Stop();
        // Short, so that the attacker's connections are cut off and opened again during the
        // test, but long enough for the friend's page on busy cores under the sanitizers.
        host->WebGuest1->RequestMilliseconds = 2000;
        QVERIFY(host->WebGuest1->Start());
        std::atomic_int tries = 0;
        std::atomic_int loaded = 0;
        {
            // As many idle connections as the host lets it hold, each opened again as soon as
            // the host cuts it off.
            const Crowd attacker("198.51.100.", 7, 1, {kHost, port, {}, 2 * WebListener::kMaxConnections});
            Background friendTrying([&](const std::atomic_bool &stop) {
                for (; tries < 20 && !stop; ++tries)
                    loaded += loadPage(port) >= 0 ? 1 : 0;
            });
            // Each try gives up after a few seconds at most.
            QVERIFY(QTest::qWaitFor([&] { return tries == 20; }, 20 * 15000));
        }
        qInfo("the friend got the page %d times of 20", int(loaded));
        QCOMPARE_GE(loaded, 19);
    }
};

ZENKARO_NET_TEST_MAIN(WebAttackTest)
#include "tst_net_web_attack.moc"
