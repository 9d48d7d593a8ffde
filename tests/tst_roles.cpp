// SPDX-License-Identifier: MIT
// The host and guest roles over real loopback connections: two windows in one process, or
// one window and a plain QTcpSocket / QTcpServer peer where a second window cannot bring
// about the condition (a reset, a third copy, a host that never answers).

#include "support/TestSupport.h"

#include <QApplication>
#include <QHostAddress>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <QDir>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <list>

// What the window shows of a role: the controls of the state tables and the sockets behind them.
struct Controls {
    QString button1 = QStringLiteral("Stwórz grę");
    bool button1On = true;
    QString bConnect = QStringLiteral("Podłącz się do gry");
    bool bConnectOn = true;
    bool hostFieldOn = true;
    bool edit1On = false;
    bool sendOn = false;
    QString cells = QStringLiteral("000000000");
    QString board = QStringLiteral(".........");
    bool server = false;
    int connections = 0;
    bool client = false;
    int isServer = 0;

    QString text() const
    {
        const auto on = [](bool value) { return value ? QStringLiteral("on") : QStringLiteral("off"); };
        return QStringList {
            QStringLiteral("Button1 \"%1\" %2").arg(button1, on(button1On)),
            QStringLiteral("bConnect \"%1\" %2").arg(bConnect, on(bConnectOn)),
            QStringLiteral("eSerwerHost %1").arg(on(hostFieldOn)),
            QStringLiteral("Edit1 %1").arg(on(edit1On)),
            QStringLiteral("bSendText %1").arg(on(sendOn)),
            QStringLiteral("cells %1 %2").arg(cells, board),
            QStringLiteral("server %1 with %2").arg(on(server)).arg(connections),
            QStringLiteral("client %1").arg(on(client)),
            QStringLiteral("isServer %1").arg(isServer),
        }.join(QStringLiteral(" | "));
    }
};
Q_DECLARE_METATYPE(Controls)

// Where the guest's attempt goes in the abort tests.
enum class Target { ListeningHost, AbortedHost, SilentListener };
Q_DECLARE_METATYPE(Target)

// Which window is closed while the other stays.
enum class Closing { HostListening, HostPlaying, HostWithLineUnread, GuestResolving, GuestConnected };
Q_DECLARE_METATYPE(Closing)

namespace {

const QString kWelcome = QStringLiteral("Witamy w grze Zenkaro!");
const QString kAbort = QStringLiteral("Przerwij");

const QString kListening = QStringLiteral("Czekanie na drugiego Gracza...");
const QString kFound = QStringLiteral("Drugi Gracz Znaleziony, Łączenie...");
const QString kAccepted = QStringLiteral("Połączenie Udane!");
const QString kPlayer1 = QStringLiteral("Jestes Gracz1, Zaczynamy grę!");
const QString kYourTurn = QStringLiteral("Trwa Twoja Tura...");
const QString kGuestLeft = QStringLiteral("Gracz się rozłączył! Gra przerwana!");

const QString kLookup = QStringLiteral("Szukanie...");
const QString kConnecting = QStringLiteral("Podłanczanie...");
const QString kConnected = QStringLiteral("Połączony!");
const QString kPlayer2 = QStringLiteral("Jestes Gracz2, Zaczynamy grę!");
const QString kTheirTurn = QStringLiteral("Trwa Tura Przeciwnika...");
const QString kDisconnected = QStringLiteral("Rozłączyłes się! Gra przerwana!");

const QStringList kHostJoined {kListening, kFound, kAccepted, kPlayer1, kYourTurn};
const QStringList kGuestJoined {kLookup, kConnecting, kConnected, kPlayer2, kTheirTurn};

QString errorLine(int code)
{
    return QStringLiteral("Nastąpił błąd! Nr błędu: %1").arg(code);
}

// A status log without its welcome line.
QStringList withoutWelcome(const QStringList &log)
{
    // The host's line of where to join names this machine's addresses; a test of its own,
    // with addresses it sets, checks it.
    QStringList result = log.value(0) == kWelcome ? log.mid(1) : log;
    result.removeIf([](const QString &line) { return line.startsWith(QStringLiteral("Adresy tego komputera: ")); });
    return result;
}

QStringList statusLog(const TForm1 &form)
{
    return withoutWelcome(lines(form.Memo1));
}

Controls observed(const TForm1 &form)
{
    Controls c;
    c.button1 = form.Button1->text();
    c.button1On = form.Button1->isEnabled();
    c.bConnect = form.bConnect->text();
    c.bConnectOn = form.bConnect->isEnabled();
    c.hostFieldOn = form.eSerwerHost->isEnabled();
    c.edit1On = form.Edit1->isEnabled();
    c.sendOn = form.bSendText->isEnabled();
    c.cells = enabledCells(form);
    c.board = captions(form);
    c.server = form.ServerSocket1->Active();
    c.connections = form.ServerSocket1->ActiveConnections();
    c.client = form.ClientSocket1->Active();
    c.isServer = form.isServer;
    return c;
}

QString shown(const TForm1 &form)
{
    return observed(form).text();
}

// At start-up, and after the guest's disconnect handler.
Controls idle(int isServer = 0)
{
    Controls c;
    c.isServer = isServer;
    return c;
}

Controls hostListening(Controls before = idle())
{
    before.button1 = kAbort;
    before.bConnectOn = false;
    before.hostFieldOn = false;
    before.server = true;
    before.isServer = 1;
    return before;
}

Controls hostPlaying()
{
    Controls c = hostListening();
    c.edit1On = c.sendOn = true;
    c.cells = QStringLiteral("111111111");
    c.connections = 1;
    return c;
}

// "Przerwij" pressed on a host: the server stops, everything else stays as it was.
Controls hostAborted(Controls before)
{
    before.button1 = QStringLiteral("Stwórz grę");
    before.bConnectOn = before.hostFieldOn = true;
    before.server = false;
    before.connections = 0;
    return before;
}

// An attempt under way or failed: resolving, connecting or refused.
Controls guestAttempt()
{
    Controls c;
    c.bConnect = kAbort;
    c.button1On = false;
    c.hostFieldOn = false;
    c.client = true;
    return c;
}

Controls guestConnected()
{
    Controls c = guestAttempt();
    c.edit1On = c.sendOn = true;
    return c;
}

bool hasIpv6Loopback()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// Whether nothing listens on the port: a plain connection attempt is refused.
bool refused(quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    probe.waitForConnected(kTimeout);
    return probe.error() == QAbstractSocket::ConnectionRefusedError;
}

// The boxes as these tests compare them: each box's text, with what differs from the error
// box (title of the application, stop icon) in front of it, and the status log of one
// window while each box was open.
class Boxes {
public:
    explicit Boxes(const TForm1 *form = nullptr)
        : m_watcher(form)
    {
    }

    QStringList texts() const
    {
        QStringList result;
        for (const SeenBox &box : m_watcher.boxes()) {
            QString text = box.text;
            if (box.icon != QMessageBox::Critical)
                text.prepend(QStringLiteral("[icon %1] ").arg(int(box.icon)));
            if (box.title != QStringLiteral("tst_roles"))
                text.prepend(QStringLiteral("[title \"%1\"] ").arg(box.title));
            result << text;
        }
        return result;
    }

    // The status log while the n-th box was open.
    QStringList logAt(qsizetype n) const { return withoutWelcome(m_watcher.boxes().value(n).status); }

private:
    BoxWatcher m_watcher;
};

// A port on 127.0.0.1 where the connection request of a guest goes unanswered: the
// listener never accepts and its queue is full, so the system drops further requests.
class SilentListener {
public:
    explicit SilentListener(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_fd, 0) != 0)
            return;
        // Fill the queue with connections the system completes, and no more: a request
        // dropped here would be sent again later and answered once there is room.
        for (int n = 0; n < 16 && !queueFull(); ++n) {
            auto &filler = m_fillers.emplace_back();
            filler.connectToHost(QHostAddress::LocalHost, port);
            if (!filler.waitForConnected(kTimeout) || !QTest::qWaitFor([&] { return queue().tcpi_unacked > unsigned(n); }, kTimeout))
                return;
        }
        m_full = queueFull();
    }
    ~SilentListener()
    {
        m_fillers.clear();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SilentListener(const SilentListener &) = delete;
    SilentListener &operator=(const SilentListener &) = delete;

    bool full() const { return m_full; }

    // Accepts every request that has been answered so far and closes it; their number.
    int takeAnswered()
    {
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
        int taken = 0;
        for (int fd; (fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++taken)
            ::close(fd);
        return taken;
    }

private:
    // Of a listening socket: the completed connections waiting to be accepted, and how
    // many may wait.
    tcp_info queue() const
    {
        tcp_info info {};
        socklen_t length = sizeof info;
        ::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length);
        return info;
    }
    // Past this the system drops every request.
    bool queueFull() const { return queue().tcpi_unacked > queue().tcpi_sacked; }

    int m_fd = -1;
    bool m_full = false;
    std::list<QTcpSocket> m_fillers;
};

int openSockets()
{
    const QDir descriptors(QStringLiteral("/proc/self/fd"));
    int count = 0;
    for (const QFileInfo &fd : descriptors.entryInfoList(QDir::Files | QDir::System))
        count += fd.symLinkTarget().contains(QStringLiteral("socket:")) ? 1 : 0;
    return count;
}

} // namespace

class RolesTest : public QObject {
    Q_OBJECT

private slots:
    void join_data();
    void join();
    void guestAbort_data();
    void guestAbort();
    void abortWhileConnectingLeavesNothing();
    void attemptGoesToTheEditedHost();
    void portInTheFieldIsForThatAttempt();
    void hostAbortDuringGame();
    void openingFails_data();
    void openingFails();
    void portInUse_data();
    void portInUse();
    void hostSeesReset();
    void acceptFailureKeepsListening();
    void guestSeesReset();
    void thirdCopyIsTurnedAway_data();
    void thirdCopyIsTurnedAway();
    void secondPortTakesTheOneGuest();
    void closingWindow_data();
    void closingWindow();
};

void RolesTest::join_data()
{
    QTest::addColumn<QString>("hostText");
    QTest::newRow("name") << QStringLiteral("localhost");
    QTest::newRow("IPv4 address") << QStringLiteral("127.0.0.1");
    QTest::newRow("IPv6 address") << QStringLiteral("::1");
}

void RolesTest::join()
{
    QFETCH(QString, hostText);
    if (hostText.contains(QLatin1Char(':')) && !hasIpv6Loopback())
        QSKIP("This machine has no IPv6 loopback.");
    Boxes boxes;
    const quint16 port = freePort();
    auto host = makeForm(port);
    auto guest = makeForm(port);

    // The host keeps the new connection listed by the time its cells open.
    int listedOnAccept = -1;
    host->ServerSocket1->OnAccept = [&, accept = host->ServerSocket1->OnAccept](TObject *sender, TCustomWinSocket *socket) {
        accept(sender, socket);
        listedOnAccept = host->ServerSocket1->ActiveConnections();
    };

    QTest::mouseClick(host->Button1, Qt::LeftButton);
    QCOMPARE(statusLog(*host), QStringList {kListening});
    QCOMPARE(shown(*host), hostListening().text());

    guest->isServer = 1; // as after hosting earlier in the same run
    guest->eSerwerHost->setText(hostText);
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    // The lookup runs inside the click; the connection request only later, even for an address.
    QCOMPARE(statusLog(*guest), QStringList {kLookup});
    QCOMPARE(shown(*guest), guestAttempt().text());

    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), kGuestJoined, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*host), kHostJoined, kTimeout);
    QCOMPARE(shown(*guest), guestConnected().text());
    QCOMPARE(shown(*host), hostPlaying().text());
    QCOMPARE(listedOnAccept, 1);
    QCOMPARE(guest->ClientSocket1->Host(), hostText);
    QCOMPARE(boxes.texts(), QStringList());
}

void RolesTest::guestAbort_data()
{
    QTest::addColumn<Target>("target");
    QTest::addColumn<QStringList>("beforeAbort");
    QTest::addColumn<Controls>("guestBefore");
    QTest::addColumn<QStringList>("expectedBoxes");
    QTest::addColumn<QStringList>("hostLog");
    QTest::addColumn<Controls>("hostEnd");

    const Controls guestLeft = idle(1);
    // Stopped while listening: the window looks as at start-up, but the role flag stays.
    const Controls aborted = hostAborted(hostListening());

    QTest::newRow("resolving") << Target::ListeningHost << QStringList {kLookup} << guestAttempt() << QStringList()
                               << QStringList {kListening} << hostListening();
    QTest::newRow("connecting") << Target::SilentListener << QStringList {kLookup, kConnecting} << guestAttempt()
                                << QStringList() << QStringList() << Controls();
    QTest::newRow("failed attempt") << Target::AbortedHost << QStringList {kLookup, kConnecting, errorLine(111)}
                                    << guestAttempt() << QStringList {QStringLiteral("Asynchronous socket error 111.")}
                                    << QStringList {kListening} << aborted;
    QTest::newRow("connected") << Target::ListeningHost << kGuestJoined << guestConnected() << QStringList()
                               << (QStringList(kHostJoined) << kGuestLeft) << guestLeft;
}

void RolesTest::guestAbort()
{
    QFETCH(Target, target);
    QFETCH(QStringList, beforeAbort);
    QFETCH(Controls, guestBefore);
    QFETCH(QStringList, expectedBoxes);
    QFETCH(QStringList, hostLog);
    QFETCH(Controls, hostEnd);

    const quint16 port = freePort();
    auto host = makeForm(port);
    auto guest = makeForm(port);
    Boxes boxes(guest.get());
    std::unique_ptr<SilentListener> silent;
    switch (target) {
    case Target::ListeningHost:
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        break;
    case Target::AbortedHost:
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QCOMPARE(statusLog(*host), QStringList {kListening});
        QCOMPARE(shown(*host), hostEnd.text());
        break;
    case Target::SilentListener:
        silent = std::make_unique<SilentListener>(port);
        if (!silent->full())
            QSKIP("The system accepts every connection request here; no request can be kept pending.");
        guest->eSerwerHost->setText(QStringLiteral("127.0.0.1"));
        break;
    }

    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QCOMPARE(statusLog(*guest), QStringList {kLookup});
    // While resolving, these hold at once, so the abort comes before the lookup can complete.
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), beforeAbort, kTimeout);
    if (target == Target::SilentListener)
        QTest::qWait(kQuiet); // still connecting: nothing more arrives
    QCOMPARE(statusLog(*guest), beforeAbort);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), expectedBoxes, kTimeout);
    if (!expectedBoxes.isEmpty())
        QCOMPARE(boxes.logAt(0), beforeAbort);
    QCOMPARE(shown(*guest), guestBefore.text());

    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    const QStringList afterAbort = QStringList(beforeAbort) << kDisconnected;
    QCOMPARE(statusLog(*guest), afterAbort);
    QCOMPARE(shown(*guest), idle().text());

    // Nothing of the closed attempt reaches the window later, and the host settles.
    QTest::qWait(kQuiet);
    QCOMPARE(statusLog(*guest), afterAbort);
    QCOMPARE(shown(*guest), idle().text());
    QCOMPARE(boxes.texts(), expectedBoxes);
    if (target != Target::SilentListener) {
        QTRY_COMPARE_WITH_TIMEOUT(statusLog(*host), hostLog, kTimeout);
        QCOMPARE(shown(*host), hostEnd.text());
        QCOMPARE(refused(port), !hostEnd.server);
    }
}

// "Przerwij" while the request is still unanswered ends the attempt at once: its socket is
// gone, and a host that answers later never sees it.
void RolesTest::abortWhileConnectingLeavesNothing()
{
    Boxes boxes;
    const quint16 port = freePort();
    auto guest = makeForm(port);
    SilentListener silent(port);
    if (!silent.full())
        QSKIP("The system accepts every connection request here; no request can be kept pending.");
    guest->eSerwerHost->setText(QStringLiteral("127.0.0.1"));
    const int before = openSockets();

    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), (QStringList {kLookup, kConnecting}), kTimeout);
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QCOMPARE(shown(*guest), idle().text());
    QTRY_COMPARE_WITH_TIMEOUT(openSockets(), before, kTimeout);

    // Room in the queue now: a request still being retried would be answered within a second.
    silent.takeAnswered();
    QTest::qWait(1500);
    QCOMPARE(silent.takeAnswered(), 0);
    QCOMPARE(statusLog(*guest), (QStringList {kLookup, kConnecting, kDisconnected}));
    QCOMPARE(boxes.texts(), QStringList());
}

// The host field is read at every attempt.
void RolesTest::attemptGoesToTheEditedHost()
{
    Boxes boxes;
    const quint16 port = freePort();
    auto guest = makeForm(port);
    QTcpServer v4;
    QVERIFY(v4.listen(QHostAddress::LocalHost, port));
    guest->eSerwerHost->selectAll();
    typeText(guest->eSerwerHost, QStringLiteral("127.0.0.1"));
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), kGuestJoined, kTimeout);
    QVERIFY(v4.hasPendingConnections());
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    v4.close();

    QTcpServer other;
    QVERIFY(other.listen(QHostAddress(QStringLiteral("127.0.0.2")), port));
    guest->eSerwerHost->selectAll();
    typeText(guest->eSerwerHost, QStringLiteral("127.0.0.2"));
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(other.hasPendingConnections(), kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest).mid(6), kGuestJoined, kTimeout);
    QCOMPARE(other.nextPendingConnection()->localAddress(), QHostAddress(QStringLiteral("127.0.0.2")));
    QCOMPARE(boxes.texts(), QStringList());
}

void RolesTest::portInTheFieldIsForThatAttempt()
{
    Boxes boxes;
    const quint16 port = freePort();
    auto guest = makeForm(port);
    QTcpServer elsewhere;
    QVERIFY(elsewhere.listen(QHostAddress::LocalHost, 0));
    guest->eSerwerHost->selectAll();
    typeText(guest->eSerwerHost, QStringLiteral("127.0.0.1:%1").arg(elsewhere.serverPort()));
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), kGuestJoined, kTimeout);
    QVERIFY(elsewhere.hasPendingConnections());
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);

    QTcpServer usual;
    QVERIFY(usual.listen(QHostAddress::LocalHost, port));
    guest->eSerwerHost->selectAll();
    typeText(guest->eSerwerHost, QStringLiteral("[::ffff:127.0.0.1]"));
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(usual.hasPendingConnections(), kTimeout);
    QCOMPARE(boxes.texts(), QStringList());
}

void RolesTest::hostAbortDuringGame()
{
    Boxes boxes;
    const quint16 port = freePort();
    auto host = makeForm(port);
    auto guest = makeForm(port);
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*host), kHostJoined, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), kGuestJoined, kTimeout);

    // A move each, so that the host's board has marks and some enabled cells.
    QTest::mouseClick(host->b5, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("....X...."), kTimeout);
    QTest::mouseClick(guest->b1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(captions(*host), QStringLiteral("O...X...."), kTimeout);
    const QStringList hostLines = statusLog(*host);
    const QStringList guestLines = statusLog(*guest);

    QTest::mouseClick(host->Button1, Qt::LeftButton);
    Controls aborted = hostAborted(hostPlaying());
    aborted.cells = QStringLiteral("011101111");
    aborted.board = QStringLiteral("O...X....");
    QCOMPARE(statusLog(*host), hostLines);
    QCOMPARE(shown(*host), aborted.text());

    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), QStringList(guestLines) << kDisconnected, kTimeout);
    QCOMPARE(shown(*guest), idle().text());
    QVERIFY(refused(port));

    // Hosting again keeps the old marks until a guest is accepted; then the game starts afresh.
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    QCOMPARE(statusLog(*host), QStringList(hostLines) << kListening);
    QCOMPARE(shown(*host), hostListening(aborted).text());
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*host), QStringList(hostLines) << kHostJoined, kTimeout);
    QCOMPARE(shown(*host), hostPlaying().text());
    const QStringList rejoined = QStringList(guestLines) << kDisconnected << kGuestJoined;
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), rejoined, kTimeout);

    // The guest leaving a game with a mark on the board clears and stops the host.
    QTest::mouseClick(host->b1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("X........"), kTimeout);
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QCOMPARE(statusLog(*guest), QStringList(rejoined) << kYourTurn << kDisconnected);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*host), QStringList(hostLines) << kHostJoined << kTheirTurn << kGuestLeft, kTimeout);
    QCOMPARE(shown(*host), idle(1).text());
    QVERIFY(refused(port));
    QCOMPARE(boxes.texts(), QStringList());
}

void RolesTest::openingFails_data()
{
    QTest::addColumn<QString>("hostText");
    QTest::addColumn<QString>("boxPattern");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("isServerAfter");

    // Code 0: whatever the resolver reports, as long as the line and the box agree on it.
    QTest::newRow("empty host") << QString() << QStringLiteral("^No address specified\\.$") << 1110 << 1;
    QTest::newRow("only a port") << QStringLiteral(":3030") << QStringLiteral("^No address specified\\.$") << 1110 << 1;
    QTest::newRow("empty brackets and a port") << QStringLiteral("[]:3030") << QStringLiteral("^No address specified\\.$") << 1110 << 1;
    QTest::newRow("unknown name") << QStringLiteral("no-such-host.invalid")
                                  << QStringLiteral("^Windows socket error: \\S.* \\((-?\\d+)\\), on API 'ASync Lookup'$")
                                  << 0 << 0;
    QTest::newRow("bad port in the field") << QStringLiteral("localhost:70000")
                                           << QStringLiteral("^Windows socket error: \\S.* \\((-2)\\), on API 'ASync Lookup'$")
                                           << -2 << 0;
}

void RolesTest::openingFails()
{
    QFETCH(QString, hostText);
    QFETCH(QString, boxPattern);
    QFETCH(int, code);
    QFETCH(int, isServerAfter);

    auto guest = makeForm(freePort());
    Boxes boxes(guest.get());
    guest->isServer = 1;
    guest->eSerwerHost->setText(hostText);
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts().size(), 1, kLookupTimeout);

    const QRegularExpressionMatch match = QRegularExpression(boxPattern).match(boxes.texts().constFirst());
    QVERIFY2(match.hasMatch(), qPrintable(boxes.texts().constFirst()));
    if (code == 0) {
        code = match.captured(1).toInt();
        QVERIFY(code != 0);
    }
    const QStringList expected {kLookup, errorLine(code), kDisconnected};
    // The error line and the disconnect handler come before the box.
    QCOMPARE(boxes.logAt(0), expected);
    QCOMPARE(statusLog(*guest), expected);
    QCOMPARE(shown(*guest), idle(isServerAfter).text());
    QTest::qWait(kQuiet);
    QCOMPARE(statusLog(*guest), expected);
}

void RolesTest::portInUse_data()
{
    QTest::addColumn<QHostAddress>("taken");
    QTest::newRow("all addresses") << QHostAddress(QHostAddress::Any);
    QTest::newRow("all IPv4 addresses") << QHostAddress(QHostAddress::AnyIPv4);
    QTest::newRow("IPv4 loopback") << QHostAddress(QHostAddress::LocalHost);
}

void RolesTest::portInUse()
{
    QFETCH(QHostAddress, taken);
    const quint16 port = freePort();
    QTcpServer other;
    QVERIFY(other.listen(taken, port));
    auto host = makeForm(port);
    Boxes boxes(host.get());

    // Start failed: the window as for listening, but the server stopped and the flag untouched.
    Controls failed = hostListening();
    failed.server = false;
    failed.isServer = 0;
    const QString box = QStringLiteral("Windows socket error: Address already in use (98), on API 'bind'");
    // Every press tries again and fails again, without a line.
    for (int press = 1; press <= 2; ++press) {
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts().size(), press, kTimeout);
        QCOMPARE(boxes.texts().constLast(), box);
        QCOMPARE(statusLog(*host), QStringList());
        QCOMPARE(shown(*host), failed.text());
    }

    other.close();
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    QCOMPARE(statusLog(*host), QStringList {kListening});
    QCOMPARE(shown(*host), hostListening().text());
    QCOMPARE(boxes.texts().size(), 2);
    QVERIFY(!refused(port));
}

void RolesTest::hostSeesReset()
{
    const quint16 port = freePort();
    auto host = makeForm(port);
    Boxes boxes(host.get());
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, port);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*host), kHostJoined, kTimeout);

    resetConnection(peer);
    const QStringList expected = QStringList(kHostJoined) << errorLine(104);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList {QStringLiteral("Asynchronous socket error 104.")}, kTimeout);
    QCOMPARE(boxes.logAt(0), expected);
    QTest::qWait(kQuiet);
    // The dead connection stays listed and the game looks as before.
    QCOMPARE(statusLog(*host), expected);
    QCOMPARE(shown(*host), hostPlaying().text());

    // "Przerwij" lets the dead connection go with the server, without a line.
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    QCOMPARE(statusLog(*host), expected);
    QCOMPARE(shown(*host), hostAborted(hostPlaying()).text());
    QCOMPARE(boxes.texts().size(), 1);
}

// A connection the host cannot accept (no descriptor left) shows the error box; the host
// goes on listening and accepts the request once it can.
void RolesTest::acceptFailureKeepsListening()
{
    BoxWatcher boxes;
    const quint16 port = freePort();
    auto host = makeForm(port);
    QTest::mouseClick(host->Button1, Qt::LeftButton);

    // Painting starts helper threads once; start them now, while descriptors are plenty.
    host->grab();
    // The peer's descriptor exists before the limit drops, so only the accept needs a new one.
    const int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    QVERIFY(peer >= 0);
    rlimit saved {};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    const int lowestFree = ::fcntl(peer, F_DUPFD_CLOEXEC, 0);
    ::close(lowestFree);
    const rlimit low {rlim_t(lowestFree), saved.rlim_max};
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    // The limit is back as soon as the box shows.
    boxes.whenBoxOpens([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ::connect(peer, reinterpret_cast<sockaddr *>(&address), sizeof address);
    QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes().isEmpty(), kTimeout);
    QCOMPARE(boxes.texts(), QStringList {QStringLiteral("Asynchronous socket error 24.")});
    QCOMPARE(boxes.boxes().first().icon, QMessageBox::Critical);

    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*host), kHostJoined, kTimeout);
    QTcpSocket guest;
    QVERIFY(guest.setSocketDescriptor(peer));
    QTest::mouseClick(host->b5, Qt::LeftButton);
    QByteArray received;
    QTRY_COMPARE_WITH_TIMEOUT(received += guest.readAll(), QByteArray("1$000010000"), kTimeout);
    QCOMPARE(boxes.texts().size(), 1);
}

void RolesTest::guestSeesReset()
{
    const quint16 port = freePort();
    QTcpServer peer;
    QVERIFY(peer.listen(QHostAddress::Any, port));
    auto guest = makeForm(port);
    Boxes boxes(guest.get());
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), kGuestJoined, kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(peer.hasPendingConnections(), kTimeout);
    QTcpSocket *connection = peer.nextPendingConnection();

    resetConnection(*connection);
    const QStringList expected = QStringList(kGuestJoined) << errorLine(104);
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList {QStringLiteral("Asynchronous socket error 104.")}, kTimeout);
    QCOMPARE(boxes.logAt(0), expected);
    QTest::qWait(kQuiet);
    QCOMPARE(statusLog(*guest), expected);
    QCOMPARE(shown(*guest), guestConnected().text());

    // The user leaves the dead connection with "Przerwij".
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QCOMPARE(statusLog(*guest), QStringList(expected) << kDisconnected);
    QCOMPARE(shown(*guest), idle().text());
    QCOMPARE(boxes.texts().size(), 1);
}

void RolesTest::thirdCopyIsTurnedAway_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("silent") << QByteArray();
    QTest::newRow("a move") << QByteArray("1$221122112");
    QTest::newRow("a chat line and a result") << QByteArray("2$hello3$1");
}

void RolesTest::thirdCopyIsTurnedAway()
{
    QFETCH(QByteArray, sent);
    Boxes boxes;
    const quint16 port = freePort();
    auto host = makeForm(port);
    auto guest = makeForm(port);
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*host), kHostJoined, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), kGuestJoined, kTimeout);

    QTcpSocket third;
    QSignalSpy closed(&third, &QTcpSocket::disconnected);
    third.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(third.waitForConnected(kTimeout));
    if (!sent.isEmpty())
        third.write(sent);
    QTRY_COMPARE_WITH_TIMEOUT(third.state(), QAbstractSocket::UnconnectedState, kTimeout);
    QCOMPARE(third.error(), QAbstractSocket::RemoteHostClosedError);
    QCOMPARE(closed.count(), 1);

    QTest::qWait(kQuiet);
    QCOMPARE(statusLog(*host), kHostJoined);
    QCOMPARE(shown(*host), hostPlaying().text());
    QCOMPARE(lines(host->Memo2), QStringList {QString()});
    QCOMPARE(boxes.texts(), QStringList());

    // The first guest still gets the host's moves.
    QTest::mouseClick(host->b5, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("....X...."), kTimeout);
    QCOMPARE(enabledCells(*guest), QStringLiteral("111101111"));
}

// A host also listening on a second port (the one forwarded from the internet) takes its
// guest there exactly as on its own port, still one at a time; a taken second port gives
// way to one the system picks, and stopping closes both.
void RolesTest::secondPortTakesTheOneGuest()
{
    Boxes boxes;
    const quint16 port = freePort();
    auto host = makeForm(port);
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    QTcpServer taken;
    QVERIFY(taken.listen(QHostAddress::Any, 0));
    const quint16 second = host->ServerSocket1->ListenAlsoOn(taken.serverPort());
    QVERIFY(second != 0 && second != taken.serverPort() && second != port);

    auto guest = makeForm(second);
    QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*host), kHostJoined, kTimeout);
    QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), kGuestJoined, kTimeout);
    QTcpSocket third;
    third.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(third.waitForConnected(kTimeout));
    QTRY_COMPARE_WITH_TIMEOUT(third.state(), QAbstractSocket::UnconnectedState, kTimeout);
    QTest::mouseClick(host->b5, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("....X...."), kTimeout);

    QTest::mouseClick(host->Button1, Qt::LeftButton);
    QVERIFY(refused(port));
    QVERIFY(refused(second));
    QCOMPARE(host->ServerSocket1->ListenAlsoOn(second), 0);
    QCOMPARE(boxes.texts(), QStringList());
}

void RolesTest::closingWindow_data()
{
    QTest::addColumn<Closing>("closing");
    QTest::addColumn<QStringList>("otherLog");
    QTest::addColumn<Controls>("otherEnd");

    QTest::newRow("host listening") << Closing::HostListening << QStringList() << idle();
    QTest::newRow("host playing") << Closing::HostPlaying << (QStringList(kGuestJoined) << kDisconnected) << idle();
    // Closed with the guest's line still unread, the host's end must not reset the guest's.
    QTest::newRow("host with a line unread") << Closing::HostWithLineUnread << (QStringList(kGuestJoined) << kDisconnected) << idle();
    QTest::newRow("guest resolving") << Closing::GuestResolving << QStringList {kListening} << hostListening();
    QTest::newRow("guest connected") << Closing::GuestConnected << (QStringList(kHostJoined) << kGuestLeft) << idle(1);
}

void RolesTest::closingWindow()
{
    QFETCH(Closing, closing);
    QFETCH(QStringList, otherLog);
    QFETCH(Controls, otherEnd);

    Boxes boxes;
    const quint16 port = freePort();
    auto host = makeForm(port);
    auto guest = makeForm(port);
    QTest::mouseClick(host->Button1, Qt::LeftButton);
    if (closing != Closing::HostListening)
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
    const bool hostUnread = closing == Closing::HostWithLineUnread;
    if (closing == Closing::HostPlaying || closing == Closing::GuestConnected || hostUnread) {
        QTRY_COMPARE_WITH_TIMEOUT(statusLog(*host), kHostJoined, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(statusLog(*guest), kGuestJoined, kTimeout);
    }
    if (hostUnread) {
        QTest::keyClicks(guest->Edit1, QStringLiteral("hej"));
        QTest::mouseClick(guest->bSendText, Qt::LeftButton);
    }

    const bool hostCloses = closing == Closing::HostListening || closing == Closing::HostPlaying || hostUnread;
    std::unique_ptr<TForm1> &leaving = hostCloses ? host : guest;
    const TForm1 &other = hostCloses ? *guest : *host;
    QSignalSpy written(leaving->Memo1, &QPlainTextEdit::textChanged);
    leaving.reset();
    QCOMPARE(written.count(), 0);

    QTRY_COMPARE_WITH_TIMEOUT(statusLog(other), otherLog, kTimeout);
    QTest::qWait(kQuiet);
    QCOMPARE(statusLog(other), otherLog);
    QCOMPARE(shown(other), otherEnd.text());
    QCOMPARE(refused(port), closing != Closing::GuestResolving);
    QCOMPARE(boxes.texts(), QStringList());
}

QTEST_MAIN(RolesTest)
#include "tst_roles.moc"
