// SPDX-License-Identifier: MIT
// The host's port for a guest in a browser, spoken to as a browser and as a hostile client
// would: plain HTTP requests over a socket, and WebSocket clients.
#include "network/Heartbeat.h"
#include "network/page/RequestLimit.h"
#include "network/page/WebGuest.h"
#include "network/page/WebListener.h"
#include "network/resume/ResumeChannel.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kFound = u"Drugi Gracz Znaleziony, Łączenie..."_s;
const QString kAccepted = u"Połączenie Udane!"_s;
const QString kGuestLeft = u"Gracz się rozłączył! Gra przerwana!"_s;
const QString kListening = u"Czekanie na drugiego Gracza..."_s;

// A window hosting with its page on a port of its own.
struct WebHost {
    std::unique_ptr<TForm1> form = makeForm(freePort());
    quint16 webPort = freePort();

    explicit WebHost(bool start = true)
    {
        form->WebGuest1->Port = webPort;
        if (!start)
            return;
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // A port found free may be taken by another suite before the page listens on it.
        while (!form->WebGuest1->Active() && form->WebGuest1->PortTaken()) {
            QTest::mouseClick(form->Button1, Qt::LeftButton);
            form->WebGuest1->Port = webPort = freePort();
            QTest::mouseClick(form->Button1, Qt::LeftButton);
        }
    }
    QString origin() const { return u"http://127.0.0.1:%1"_s.arg(webPort); }
    QUrl socketUrl(const QString &path = u"/ws"_s) const { return QUrl(u"ws://127.0.0.1:%1%2"_s.arg(webPort).arg(path)); }
    bool statusHas(const QString &line) const { return lines(form->Memo1).contains(line); }
    // The page's WebSocket asked for by hand, for a client that then does as it likes.
    QByteArray upgradeRequest() const
    {
        return "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(webPort)
            + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
              "Sec-WebSocket-Version: 13\r\nOrigin: "
            + origin().toLatin1() + "\r\n\r\n";
    }
};

// A browser's WebSocket as a test drives it: what it received and how it was closed.
struct WebClient {
    QWebSocket socket;
    QStringList received;
    bool closed = false;

    explicit WebClient(const QString &origin)
        : socket(origin)
    {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket, [this](const QString &m) { received << m; });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
    }
    bool open(const QUrl &url)
    {
        socket.open(url);
        QDeadlineTimer deadline(kTimeout);
        while (socket.state() != QAbstractSocket::ConnectedState && !closed && !deadline.hasExpired())
            QTest::qWait(10);
        return socket.state() == QAbstractSocket::ConnectedState;
    }
    int closeCode() const { return int(socket.closeCode()); }
};

// The page's WebSocket spoken by hand, so that every ping the host sends is seen; each is
// answered while the page answers.
struct RawPage {
    QTcpSocket socket;
    QByteArray data;
    bool upgraded = false;
    bool answering = true;
    int pings = 0;
    QStringList received;

    // The close code of the host's close frame.
    int closeCode = 0;

    // What comes early is sent along with the request, before its answer.
    explicit RawPage(const WebHost &host, const QByteArray &early = {})
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { read(); });
        socket.connectToHost(QHostAddress::LocalHost, host.webPort);
        socket.write(host.upgradeRequest() + early);
    }
    void send(const QByteArray &text) { socket.write(frame(0x1, text)); }
    // Masked, as a browser's frames are, unless told otherwise: a mask of zeros leaves the
    // payload as it is.
    static QByteArray frame(char opcode, const QByteArray &payload, bool masked = true)
    {
        const char mask = masked ? char(0x80) : char(0);
        QByteArray head(1, char(0x80 | opcode));
        if (payload.size() < 126)
            head += char(mask | payload.size());
        else
            head += QByteArray(1, char(mask | 126)) + char(payload.size() >> 8) + char(payload.size() & 0xff);
        return head + (masked ? QByteArray(4, '\0') : QByteArray()) + payload;
    }
    // The host's frames here are short: a payload's length in 7 or 16 bits.
    void read()
    {
        data += socket.readAll();
        if (!upgraded) {
            const qsizetype end = data.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            upgraded = data.startsWith("HTTP/1.1 101");
            data.remove(0, end + 4);
        }
        while (data.size() >= 2) {
            const int opcode = data[0] & 0x0f;
            const bool longer = (data[1] & 0x7f) == 126;
            const qsizetype header = longer ? 4 : 2;
            if (data.size() < header)
                return;
            const qsizetype length = longer ? (quint8(data[2]) << 8 | quint8(data[3])) : data[1] & 0x7f;
            if (data.size() < header + length)
                return;
            const QByteArray payload = data.mid(header, length);
            data.remove(0, header + length);
            if (opcode == 0x9) {
                ++pings;
                if (answering)
                    socket.write(frame(0xA, payload));
            } else if (opcode == 0x1) {
                received << QString::fromUtf8(payload);
            } else if (opcode == 0x8 && payload.size() >= 2) {
                closeCode = quint8(payload[0]) << 8 | quint8(payload[1]);
            }
        }
    }
};

struct HttpAnswer {
    int status = 0;
    QMap<QByteArray, QByteArray> headers;
    QByteArray body;
};

// The next answer on the connection, read up to its declared length; status 0 when none
// came whole.
HttpAnswer readAnswer(QTcpSocket &socket, QByteArray &data)
{
    // The server runs in this thread: every wait lets the event loop run.
    QDeadlineTimer deadline(kTimeout);
    HttpAnswer answer;
    while (!deadline.hasExpired()) {
        data += socket.readAll();
        const qsizetype end = data.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QList<QByteArray> head = data.left(end).split('\n');
            answer.status = head.value(0).split(' ').value(1).toInt();
            for (const QByteArray &line : head.mid(1)) {
                const qsizetype colon = line.indexOf(':');
                answer.headers[line.left(colon).trimmed().toLower()] = line.mid(colon + 1).trimmed();
            }
            const qsizetype length = answer.headers.value("content-length", "0").toLongLong();
            if (data.size() - end - 4 >= length) {
                answer.body = data.mid(end + 4, length);
                data.remove(0, end + 4 + length);
                return answer;
            }
        }
        QTest::qWait(5);
    }
    return {};
}

QByteArray requestText(const QByteArray &method, const QByteArray &path, const QByteArray &host)
{
    return method + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\nAccept: */*\r\n\r\n";
}

// One request, written as a browser would.
HttpAnswer request(quint16 port, const QByteArray &method, const QByteArray &path, const QByteArray &host,
                   const QHostAddress &from = {})
{
    QTcpSocket socket;
    if (!from.isNull())
        socket.bind(from);
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(requestText(method, path, host));
    QByteArray data;
    return readAnswer(socket, data);
}

QByteArray sha256Source(const QByteArray &page, const QByteArray &tag)
{
    const QByteArray open = '<' + tag + '>';
    const qsizetype start = page.indexOf(open) + open.size();
    const QByteArray text = page.mid(start, page.indexOf("</" + tag + '>', start) - start);
    return "'sha256-" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toBase64() + '\'';
}

} // namespace

class WebPortTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useOwnSettings(); }
    // Whatever a client does, the host never uses a connection it has closed.
    void init() { QTest::failOnWarning(QRegularExpression(u"device not open"_s)); }

    // The link comes right after the addresses line, or the reason there is none.
    void linkLine_data()
    {
        QTest::addColumn<bool>("taken");
        QTest::newRow("free") << false;
        QTest::newRow("taken") << true;
    }
    void linkLine()
    {
        QFETCH(bool, taken);
        BoxWatcher boxes;
        WebHost host(false);
        QTcpServer other;
        if (taken)
            QVERIFY(other.listen(QHostAddress::Any, host.webPort));
        QTest::mouseClick(host.form->Button1, Qt::LeftButton);
        const QStringList log = lines(host.form->Memo1);
        const qsizetype at = log.indexOf(QRegularExpression(u"^Adresy tego komputera: .*"_s));
        QVERIFY2(at > 0, qPrintable(log.join(u'\n')));
        const QString line = log.value(at + 1);
        if (taken) {
            QCOMPARE(line, u"W przeglądarce: niedostępne (port %1 zajęty)"_s.arg(host.webPort));
        } else {
            const QRegularExpression link(u"^W przeglądarce: http://([^ ]+):%1/$"_s.arg(host.webPort));
            QVERIFY2(link.match(line).hasMatch(), qPrintable(line));
            // The link names a place the line lists; a computer with no network, only itself.
            const QString host = link.match(line).captured(1);
            QVERIFY2(log.value(at).contains(u"brak sieci"_s) ? host == u"localhost"_s : log.value(at).contains(host),
                     qPrintable(log.value(at) + u'\n' + line));
        }
        QVERIFY(host.form->ServerSocket1->Active());
        QVERIFY(boxes.boxes().isEmpty());
    }

    void noPortNoLine()
    {
        WebHost host(false);
        host.form->WebGuest1->Port = 0;
        QTest::mouseClick(host.form->Button1, Qt::LeftButton);
        QVERIFY(!lines(host.form->Memo1).join(u'\n').contains(u"W przeglądarce"_s));
        QVERIFY(!host.form->WebGuest1->Active());
    }

    void requests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("host"); // "%": 127.0.0.1 and the port
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");

        QTest::newRow("page") << "GET"_ba << "/"_ba << "%"_ba << 200 << "text/html; charset=utf-8"_ba;
        QTest::newRow("icon") << "GET"_ba << "/icon.svg"_ba << "%"_ba << 200 << "image/svg+xml"_ba;
        QTest::newRow("HMAC") << "GET"_ba << "/sha256.js"_ba << "%"_ba << 200 << "text/javascript; charset=utf-8"_ba;
        QTest::newRow("by a LAN name") << "GET"_ba << "/"_ba << "zenkaro-test.local"_ba << 200 << "text/html; charset=utf-8"_ba;
        QTest::newRow("by IPv6") << "GET"_ba << "/"_ba << "[::1]:8030"_ba << 200 << "text/html; charset=utf-8"_ba;
        QTest::newRow("other path") << "GET"_ba << "/index.html"_ba << "%"_ba << 404 << ""_ba;
        QTest::newRow("above the page") << "GET"_ba << "/../etc/passwd"_ba << "%"_ba << 404 << ""_ba;
        QTest::newRow("socket path without upgrade") << "GET"_ba << "/ws"_ba << "%"_ba << 404 << ""_ba;
        QTest::newRow("POST") << "POST"_ba << "/"_ba << "%"_ba << 404 << ""_ba;
        QTest::newRow("another site's name") << "GET"_ba << "/"_ba << "evil.example"_ba << 421 << ""_ba;
        QTest::newRow("no host") << "GET"_ba << "/"_ba << ""_ba << 421 << ""_ba;
        QTest::newRow("another site's name as user info") << "GET"_ba << "/"_ba << "evil.example:80@127.0.0.1"_ba << 421 << ""_ba;
    }
    void requests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, host);
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        WebHost web;
        if (host == "%")
            host = "127.0.0.1:" + QByteArray::number(web.webPort);
        const HttpAnswer answer = request(web.webPort, method, path, host);
        QCOMPARE(answer.status, status);
        if (status != 200)
            return;
        QCOMPARE(answer.headers.value("content-type"), type);
        QVERIFY(!answer.body.isEmpty());
        QCOMPARE(answer.headers.value("x-content-type-options"), "nosniff"_ba);
        const QByteArray policy = answer.headers.value("content-security-policy");
        QVERIFY2(policy.startsWith("default-src 'none'; "), policy.constData());
        if (path == "/") {
            // The page's own script and style, and the scripts it serves, and nothing else, may run.
            QVERIFY2(policy.contains("script-src 'self' " + sha256Source(answer.body, "script") + ';'), policy.constData());
            QVERIFY2(policy.contains("style-src " + sha256Source(answer.body, "style") + ';'), policy.constData());
            QVERIFY(answer.body.size() + request(web.webPort, "GET", "/icon.svg", host).body.size()
                        + request(web.webPort, "GET", "/sha256.js", host).body.size()
                    < 70 * 1024);
        }
    }

    // How the bytes before the server are judged, whichever way they are cut into reads.
    void requestLimit_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("verdict");
        const auto pass = int(RequestLimit::Verdict::Pass);
        const auto body = int(RequestLimit::Verdict::HasBody);
        QTest::newRow("a GET") << "GET / HTTP/1.1\r\nHost: a\r\n\r\n"_ba << pass;
        QTest::newRow("lines ended by LF") << "GET / HTTP/1.1\nHost: a\n\nPOST / HTTP/1.1\nContent-Length: 1\n\n"_ba << body;
        QTest::newRow("an empty body") << "POST / HTTP/1.1\r\nContent-Length:  0 \r\n\r\n"_ba << pass;
        QTest::newRow("a length in capitals") << "POST / HTTP/1.1\r\nCONTENT-LENGTH: 5\r\n\r\n"_ba << body;
        QTest::newRow("a second request with a body")
            << "GET / HTTP/1.1\r\nHost: a\r\n\r\nGET / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"_ba << body;
        QTest::newRow("a body named in a value only") << "GET /?Content-Length:5 HTTP/1.1\r\nX: Transfer-Encoding\r\n\r\n"_ba << pass;
        QTest::newRow("a header at its limit") << "GET / HTTP/1.1\r\nX: "_ba + QByteArray(RequestLimit::kMaxHeaderBytes - 24, 'a') + "\r\n\r\n"_ba << pass;
        QTest::newRow("a header of its limit exactly")
            << "GET / HTTP/1.1\r\nX: "_ba + QByteArray(RequestLimit::kMaxHeaderBytes - 23, 'a') + "\r\n\r\n"_ba << pass;
        QTest::newRow("a header one byte past its limit")
            << "GET / HTTP/1.1\r\nX: "_ba + QByteArray(RequestLimit::kMaxHeaderBytes - 22, 'a') + "\r\n\r\n"_ba
            << int(RequestLimit::Verdict::HeaderTooLarge);
        QTest::newRow("a header past its limit") << "GET / HTTP/1.1\r\nX: "_ba + QByteArray(RequestLimit::kMaxHeaderBytes, 'a') + "\r\n\r\n"_ba
                                                 << int(RequestLimit::Verdict::HeaderTooLarge);
        QTest::newRow("many short requests") << "GET / HTTP/1.1\r\n\r\n"_ba.repeated(RequestLimit::kMaxRequests + 1)
                                             << int(RequestLimit::Verdict::TooManyRequests);
    }
    void requestLimit()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, verdict);
        for (const qsizetype piece : {bytes.size(), qsizetype(1), qsizetype(7)}) {
            RequestLimit limit;
            auto seen = RequestLimit::Verdict::Pass;
            for (qsizetype at = 0; at < bytes.size(); at += piece)
                seen = limit.Take(QByteArrayView(bytes).sliced(at, qMin(piece, bytes.size() - at)));
            QVERIFY2(int(seen) == verdict, qPrintable(u"read %1 bytes at a time: %2"_s.arg(piece).arg(int(seen))));
        }
    }

    // The page's guest plays as a guest copy would: lines, board, chat both ways.
    void guestFromBrowserPlays()
    {
        BoxWatcher boxes;
        WebHost host(false);
        // The limit on a request's time does not cut off a game: the game goes on past it.
        // It is long enough for a handshake on busy cores under the sanitizers.
        constexpr int kRequestLimit = 2000;
        host.form->WebGuest1->RequestMilliseconds = kRequestLimit;
        QTest::mouseClick(host.form->Button1, Qt::LeftButton);
        WebClient guest(host.origin());
        QVERIFY(guest.open(host.socketUrl()));
        QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kAccepted), kTimeout);
        QVERIFY(host.statusHas(kFound));
        QTest::qWait(kRequestLimit + kQuiet);

        QTest::mouseClick(host.form->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(guest.received, QStringList {u"1$100000000"_s}, kTimeout);
        guest.socket.sendTextMessage(u"1$100020000"_s);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*host.form), u"X...O...."_s, kTimeout);
        QCOMPARE(enabledCells(*host.form), u"011101111"_s);

        // Each frame is one line, however close together they come.
        guest.socket.sendTextMessage(u"2$zażółć gęślą jaźń"_s);
        guest.socket.sendTextMessage(u"2$1$000000000"_s);
        QTRY_COMPARE_WITH_TIMEOUT(lines(host.form->Memo2),
                                  (QStringList {u"Gracz2: zażółć gęślą jaźń"_s, u"Gracz2: 1$000000000"_s}), kTimeout);
        typeText(host.form->Edit1, u"Cześć, źdźbło"_s);
        QTest::mouseClick(host.form->bSendText, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(guest.received.value(1), u"2$Cześć, źdźbło"_s, kTimeout);

        guest.socket.close();
        QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kGuestLeft), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(!host.form->WebGuest1->Active(), kTimeout);
        QVERIFY(boxes.boxes().isEmpty());
    }

    // Games from browsers one after another, more than one address may hold at once: each
    // frees what it held.
    void manyGamesInARow()
    {
        WebHost host(false);
        for (int game = 0; game < 4 * WebListener::kMaxPerAddress; ++game) {
            QTest::mouseClick(host.form->Button1, Qt::LeftButton);
            WebClient guest(host.origin());
            QVERIFY2(guest.open(host.socketUrl()), qPrintable(QString::number(game)));
            QTRY_COMPARE_WITH_TIMEOUT(host.form->ServerSocket1->ActiveConnections(), 1, kTimeout);
            guest.socket.close();
            QTRY_VERIFY_WITH_TIMEOUT(!host.form->ServerSocket1->Active(), kTimeout);
        }
    }

    void portClosedWhenThePageIsTold_data()
    {
        QTest::addColumn<bool>("windowCloses");
        QTest::newRow("host presses Przerwij") << false;
        QTest::newRow("host closes its window") << true;
    }

    // A page told that the game is over tries the port again at once. At the moment it is
    // told, the port is already closed: its attempt is refused, and not taken in by a port
    // about to close, which then resets it.
    void portClosedWhenThePageIsTold()
    {
        QFETCH(bool, windowCloses);
        WebHost host;
        WebClient page(host.origin());
        QVERIFY(page.open(host.socketUrl()));
        QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kAccepted), kTimeout);
        auto *hostEnd = host.form->ServerSocket1->Connections(0)->findChild<QWebSocket *>();
        QVERIFY(hostEnd);
        std::optional<int> attempt;
        QObject::connect(hostEnd, &QWebSocket::aboutToClose, hostEnd, [&] {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in to {};
            to.sin_family = AF_INET;
            to.sin_port = htons(host.webPort);
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            attempt = ::connect(fd, reinterpret_cast<const sockaddr *>(&to), sizeof to) == 0 ? 0 : errno;
            ::close(fd);
        });
        if (windowCloses)
            host.form.reset();
        else
            QTest::mouseClick(host.form->Button1, Qt::LeftButton);
        QVERIFY(attempt);
        QCOMPARE(*attempt, ECONNREFUSED);
        QTRY_VERIFY_WITH_TIMEOUT(page.closed, kTimeout);
        QCOMPARE(page.closeCode(), int(QWebSocketProtocol::CloseCodeNormal));
    }

    // A page of another site, or a request to anything but the page's socket, never joins.
    // The origin must be the page's own exactly as a browser sends it.
    void foreignSocketRefused_data()
    {
        QTest::addColumn<QString>("origin"); // "%": 127.0.0.1 and the page's port
        QTest::addColumn<QString>("path");
        QTest::newRow("another site") << u"http://evil.example"_s << u"/ws"_s;
        QTest::newRow("another port") << u"http://127.0.0.1:1"_s << u"/ws"_s;
        QTest::newRow("https") << u"https://%"_s << u"/ws"_s;
        QTest::newRow("no origin") << QString() << u"/ws"_s;
        QTest::newRow("another path") << u"http://%"_s << u"/chat"_s;
        QTest::newRow("capitals") << u"HTTP://%"_s << u"/ws"_s;
        QTest::newRow("user info") << u"http://friend@%"_s << u"/ws"_s;
        QTest::newRow("a path") << u"http://%/"_s << u"/ws"_s;
        QTest::newRow("a query") << u"http://%?x=1"_s << u"/ws"_s;
        QTest::newRow("a fragment") << u"http://%#x"_s << u"/ws"_s;
    }
    void foreignSocketRefused()
    {
        QFETCH(QString, origin);
        QFETCH(QString, path);
        WebHost host;
        origin.replace(u'%', u"127.0.0.1:%1"_s.arg(host.webPort));
        WebClient guest(origin);
        guest.open(host.socketUrl(path));
        QTRY_VERIFY_WITH_TIMEOUT(guest.closed, kTimeout);
        QCOMPARE(guest.closeCode(), int(QWebSocketProtocol::CloseCodePolicyViolated));
        QTest::qWait(kQuiet);
        QVERIFY(!host.statusHas(kFound));
        QCOMPARE(host.form->ServerSocket1->ActiveConnections(), 0);
    }

    // Bad frames end the connection with a reason for the browser; the host sees the guest
    // leave and goes on.
    void badFrames_data()
    {
        QTest::addColumn<QByteArray>("binary");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("closeCode");
        QTest::newRow("binary") << "1$100000000"_ba << QString() << int(QWebSocketProtocol::CloseCodeDatatypeNotSupported);
        QTest::newRow("junk") << QByteArray() << u"hello"_s << int(QWebSocketProtocol::CloseCodeWrongDatatype);
        QTest::newRow("short move") << QByteArray() << u"1$12"_s << int(QWebSocketProtocol::CloseCodeWrongDatatype);
        QTest::newRow("two messages") << QByteArray() << u"3$11$000000000"_s << int(QWebSocketProtocol::CloseCodeWrongDatatype);
        QTest::newRow("a binding") << QByteArray() << u"4$"_s + QString(40, u'7') << int(QWebSocketProtocol::CloseCodeWrongDatatype);
        QTest::newRow("over 64 KiB") << QByteArray() << u"2$"_s + QString(70000, u'a') << int(QWebSocketProtocol::CloseCodeTooMuchData);
    }
    void badFrames()
    {
        QFETCH(QByteArray, binary);
        QFETCH(QString, text);
        QFETCH(int, closeCode);
        BoxWatcher boxes;
        WebHost host;
        WebClient guest(host.origin());
        QVERIFY(guest.open(host.socketUrl()));
        QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kAccepted), kTimeout);
        if (binary.isEmpty())
            guest.socket.sendTextMessage(text);
        else
            guest.socket.sendBinaryMessage(binary);
        QTRY_VERIFY_WITH_TIMEOUT(guest.closed, kTimeout);
        QCOMPARE(guest.closeCode(), closeCode);
        QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kGuestLeft), kTimeout);
        QCOMPARE(captions(*host.form), u"........."_s);
        QVERIFY(boxes.boxes().isEmpty());
    }

    // A client masks every frame it sends, which the WebSocket library does not check, and
    // sends none before its handshake is answered: one that does otherwise is closed with a
    // protocol error, and nothing it sent unmasked reaches the game. A frame's header may
    // arrive in pieces of any size.
    void framesMasked_data()
    {
        QTest::addColumn<QByteArray>("frames"); // after a masked line the host has shown
        QTest::addColumn<bool>("byteByByte");
        QTest::addColumn<QStringList>("chat");
        QTest::addColumn<bool>("refused");
        const QString first = u"Gracz2: raz"_s;
        const QByteArray twice = RawPage::frame(0x1, "2$dwa");
        QTest::newRow("masked") << twice << false << QStringList {first, u"Gracz2: dwa"_s} << false;
        QTest::newRow("masked, a byte at a time") << twice << true << QStringList {first, u"Gracz2: dwa"_s} << false;
        QTest::newRow("masked, a longer length, a byte at a time")
            << RawPage::frame(0x1, "2$" + QByteArray(200, 'a')) + twice << true
            << QStringList {first, u"Gracz2: "_s + QString(200, u'a'), u"Gracz2: dwa"_s} << false;
        QTest::newRow("unmasked") << RawPage::frame(0x1, "2$dwa", false) << false << QStringList {first} << true;
        // Its header is all there is: a peer that sends on after the host closed its socket
        // is answered with a reset, which may take the close frame with it.
        QTest::newRow("unmasked, a byte at a time") << RawPage::frame(0x1, "", false) << true << QStringList {first} << true;
        QTest::newRow("an unmasked ping") << RawPage::frame(0x9, "", false) << false << QStringList {first} << true;
    }
    void framesMasked()
    {
        QFETCH(QByteArray, frames);
        QFETCH(bool, byteByByte);
        QFETCH(QStringList, chat);
        QFETCH(bool, refused);
        BoxWatcher boxes;
        WebHost host;
        RawPage page(host);
        QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kAccepted), kTimeout);
        page.send("2$raz");
        QTRY_COMPARE_WITH_TIMEOUT(lines(host.form->Memo2), QStringList {chat.constFirst()}, kTimeout);
        page.socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
        for (qsizetype sent = 0; sent < frames.size();) {
            const qsizetype piece = byteByByte ? 1 : frames.size();
            page.socket.write(frames.sliced(sent, piece));
            sent += piece;
            // Each piece leaves in a segment of its own.
            QTRY_COMPARE_WITH_TIMEOUT(page.socket.bytesToWrite(), 0, kTimeout);
        }
        if (refused) {
            QTRY_COMPARE_WITH_TIMEOUT(page.socket.state(), QAbstractSocket::UnconnectedState, kTimeout);
            QCOMPARE(page.closeCode, int(QWebSocketProtocol::CloseCodeProtocolError));
            QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kGuestLeft), kTimeout);
            QCOMPARE(lines(host.form->Memo2), chat);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(lines(host.form->Memo2), chat, kTimeout);
            QCOMPARE(page.socket.state(), QAbstractSocket::ConnectedState);
        }
        QVERIFY(boxes.boxes().isEmpty());
    }

    // Frames sent along with the handshake, before its answer, never reach the game.
    void framesBeforeTheAnswer()
    {
        WebHost host;
        RawPage page(host, RawPage::frame(0x1, "2$raz"));
        QTRY_COMPARE_WITH_TIMEOUT(page.socket.state(), QAbstractSocket::UnconnectedState, kTimeout);
        QCOMPARE(page.closeCode, int(QWebSocketProtocol::CloseCodeProtocolError));
        QVERIFY(!host.statusHas(kAccepted));
        QVERIFY(host.form->Memo2->toPlainText().isEmpty());
    }

    // Between games the page's link is watched with a longer silence: its secret, as anyone
    // on the path saw it go by, takes its seat no more than during a game.
    void seenSecretTakesNoPageBetweenGames()
    {
        BoxWatcher boxes;
        WebHost host(false);
        host.form->Timings.silenceMilliseconds = 1000;
        QTest::mouseClick(host.form->Button1, Qt::LeftButton);
        WebClient page(host.origin());
        QVERIFY(page.open(host.socketUrl(u"/ws?resumable=1"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(!page.received.filter(QRegularExpression(u"^0\\$secret "_s)).isEmpty(), kTimeout);
        const QString secret = page.received.filter(QRegularExpression(u"^0\\$secret "_s)).constFirst().sliced(9);
        for (const auto &[cell, reply] : {std::pair {host.form->b1, "1$100200000"}, std::pair {host.form->b2, "1$110220000"}}) {
            QTRY_VERIFY_WITH_TIMEOUT(cell->isEnabled(), kTimeout);
            QTest::mouseClick(cell, Qt::LeftButton);
            page.socket.sendTextMessage(QString::fromLatin1(reply));
        }
        QTRY_VERIFY_WITH_TIMEOUT(host.form->b3->isEnabled(), kTimeout);
        QTest::mouseClick(host.form->b3, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList {u"Wygrałes!!!"_s}, kTimeout);
        TCustomWinSocket *seat = host.form->ServerSocket1->Connections(0);
        QTRY_VERIFY_WITH_TIMEOUT(!seat->GameInProgress() && !seat->HeardWithin(1000), kTimeout);

        WebClient thief(host.origin());
        thief.open(host.socketUrl(u"/ws?prove=1&received=0"_s));
        QTRY_VERIFY_WITH_TIMEOUT(thief.closed, kTimeout);
        QCOMPARE(thief.closeCode(), ResumeChannel::kBusyCloseCode);
        QVERIFY(!secret.isEmpty());
        QVERIFY(!page.closed);
        QVERIFY(!lines(host.form->Memo1).contains(u"Gracz2 stracił połączenie — czekam na jego powrót (do 2 min)..."_s));
    }

    // The page comes back by proving that it knows its secret, for a challenge of the host's;
    // the secret itself never travels again, and what anyone saw of a return takes nothing.
    void pageProvesItself()
    {
        const QString dropped = u"Gracz2 stracił połączenie — czekam na jego powrót (do 2 min)..."_s;
        const QString resumed = u"Połączenie wznowione!"_s;
        BoxWatcher boxes;
        WebHost host;
        auto page = std::make_unique<WebClient>(host.origin());
        QVERIFY(page->open(host.socketUrl(u"/ws?resumable=1"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(!page->received.filter(QRegularExpression(u"^0\\$secret "_s)).isEmpty(), kTimeout);
        QByteArray secret = page->received.filter(QRegularExpression(u"^0\\$secret "_s)).constFirst().sliced(9).toLatin1();
        // Anyone on the path saw what the page sent: the notice and each return's proof.
        QByteArray seenProof;
        const auto drop = [&] {
            page->socket.abort();
            QTRY_COMPARE_WITH_TIMEOUT(lines(host.form->Memo1).count(dropped), lines(host.form->Memo1).count(resumed) + 1, kTimeout);
        };
        // What a claim is answered with; it answers its challenge with the proof made.
        const auto claim = [&](const QString &path, const std::function<QByteArray(const QByteArray &)> &prove) {
            page = std::make_unique<WebClient>(host.origin());
            page->open(host.socketUrl(path));
            QTRY_VERIFY_WITH_TIMEOUT(page->closed || !page->received.isEmpty(), kTimeout);
            if (!page->closed && page->received.constFirst().startsWith(u"0$challenge "_s)) {
                const QByteArray proof = prove(page->received.constFirst().sliced(12).toLatin1());
                page->socket.sendTextMessage(u"0$proof "_s + QString::fromLatin1(proof));
                QTRY_VERIFY_WITH_TIMEOUT(page->closed || page->received.size() > 1, kTimeout);
            }
        };
        drop();
        // The secret as the URL once carried it is no way back: a new page, and the seat is kept.
        claim(u"/ws?resume=%1&received=0"_s.arg(QString::fromLatin1(secret)), {});
        QTRY_VERIFY_WITH_TIMEOUT(page->closed, kTimeout);
        QCOMPARE(page->closeCode(), WebGuest::kTakenCloseCode);
        claim(u"/ws?prove=1&received=0"_s, [](const QByteArray &) { return QByteArray(64, 'f'); });
        QTRY_VERIFY_WITH_TIMEOUT(page->closed, kTimeout);
        QCOMPARE(page->closeCode(), ResumeChannel::kRefusedCloseCode);

        QByteArray challenge;
        claim(u"/ws?prove=1&received=0"_s, [&](const QByteArray &asked) {
            challenge = asked;
            return seenProof = ResumeProof(secret, asked);
        });
        QTRY_VERIFY_WITH_TIMEOUT(lines(host.form->Memo1).contains(resumed), kTimeout);
        QVERIFY(!page->closed);
        QVERIFY(page->received.value(1).startsWith(u"0$taken "_s));
        secret = NextSecret(secret, challenge);

        drop();
        claim(u"/ws?prove=1&received=0"_s, [&](const QByteArray &) { return seenProof; });
        QTRY_VERIFY_WITH_TIMEOUT(page->closed, kTimeout);
        QCOMPARE(page->closeCode(), ResumeChannel::kRefusedCloseCode);
        claim(u"/ws?prove=1&received=0"_s, [&](const QByteArray &asked) { return ResumeProof(secret, asked); });
        QTRY_COMPARE_WITH_TIMEOUT(lines(host.form->Memo1).count(resumed), 2, kTimeout);
        QVERIFY(!page->closed);
        QVERIFY(boxes.boxes().isEmpty());
    }

    // A bad board code from a browser is taken as one from a copy: the error box, and the
    // game goes on.
    void badBoardCodeShowsTheErrorBox()
    {
        BoxWatcher boxes;
        WebHost host;
        WebClient guest(host.origin());
        QVERIFY(guest.open(host.socketUrl()));
        QTest::mouseClick(host.form->b1, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(guest.received.size(), 1, kTimeout);
        guest.socket.sendTextMessage(u"1$12a000000"_s);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList {u"'a' is not a valid integer value."_s}, kTimeout);
        guest.socket.sendTextMessage(u"1$120000000"_s);
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*host.form), u"001111111"_s, kTimeout);
        QVERIFY(!guest.closed);
    }

    // One opponent at a time, whichever comes first: a copy or a browser.
    void oneOpponent_data()
    {
        QTest::addColumn<bool>("browserFirst");
        QTest::newRow("a copy plays") << false;
        QTest::newRow("a browser plays") << true;
    }
    void oneOpponent()
    {
        QFETCH(bool, browserFirst);
        BoxWatcher boxes;
        WebHost host;
        auto copy = makeForm(host.form->ServerSocket1->Port);
        copy->eSerwerHost->setText(u"127.0.0.1"_s);
        WebClient browser(host.origin());
        if (browserFirst) {
            QVERIFY(browser.open(host.socketUrl()));
            QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kAccepted), kTimeout);
            QTest::mouseClick(copy->bConnect, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(lines(copy->Memo1).contains(u"Rozłączyłes się! Gra przerwana!"_s)
                                         || lines(copy->Memo1).join(u'\n').contains(u"Nastąpił błąd"_s),
                                     kTimeout);
        } else {
            QTest::mouseClick(copy->bConnect, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kAccepted), kTimeout);
            browser.open(host.socketUrl());
            QTRY_VERIFY_WITH_TIMEOUT(browser.closed, kTimeout);
            QCOMPARE(browser.closeCode(), int(WebGuest::kTakenCloseCode));
        }
        QCOMPARE(host.form->ServerSocket1->ActiveConnections(), 1);
        QCOMPARE(lines(host.form->Memo1).count(kAccepted), 1);
    }

    // A copy and a browser joining at the same moment: exactly one plays.
    void raceToJoin()
    {
        BoxWatcher boxes;
        WebHost host;
        auto copy = makeForm(host.form->ServerSocket1->Port);
        copy->eSerwerHost->setText(u"127.0.0.1"_s);
        WebClient browser(host.origin());
        browser.socket.open(host.socketUrl());
        QTest::mouseClick(copy->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kAccepted), kTimeout);
        QTest::qWait(kQuiet);
        QCOMPARE(lines(host.form->Memo1).count(kAccepted), 1);
        QCOMPARE(host.form->ServerSocket1->ActiveConnections(), 1);
        const bool browserPlays = browser.socket.state() == QAbstractSocket::ConnectedState;
        const bool copyPlays = lines(copy->Memo1).contains(u"Jestes Gracz2, Zaczynamy grę!"_s)
            && copy->ClientSocket1->Active();
        QVERIFY2(browserPlays != copyPlays, qPrintable(lines(copy->Memo1).join(u'\n')));
    }

    // Connections that do not become WebSockets cannot hold the port: beyond a few from one
    // address, and beyond a few more in all, they are refused at once, and each is cut off
    // when its time is up, or when hosting stops.
    void requestsCannotHoldThePort_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("stopHosting"); // instead of waiting for the time limit
        QTest::newRow("silent") << QByteArray() << false;
        QTest::newRow("half a request") << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"_ba << false;
        QTest::newRow("an upgrade without Connection") << "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n\r\n"_ba << false;
        QTest::newRow("silent, hosting stops") << QByteArray() << true;
    }
    void requestsCannotHoldThePort()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, stopHosting);
        WebHost host(false);
        // Long enough for all of them to be taken in on busy cores.
        host.form->WebGuest1->RequestMilliseconds = stopHosting ? 60000 : 8000;
        QTest::mouseClick(host.form->Button1, Qt::LeftButton);
        // Every 127.x.y.z address is this computer's: each stands for another client.
        constexpr int kClients = WebListener::kMaxConnections / WebListener::kMaxPerAddress + 1;
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int client = 0; client < kClients; ++client) {
            for (int n = 0; n < WebListener::kMaxPerAddress + 2; ++n) {
                held.push_back(std::make_unique<QTcpSocket>());
                held.back()->bind(QHostAddress(u"127.0.1.%1"_s.arg(client + 1)));
                held.back()->connectToHost(QHostAddress::LocalHost, host.webPort);
                held.back()->write(sent);
            }
        }
        const auto open = [&](int client) {
            return int(std::count_if(held.begin(), held.end(), [&](const auto &s) {
                return s->state() == QAbstractSocket::ConnectedState
                    && (client < 0 || s->localAddress() == QHostAddress(u"127.0.1.%1"_s.arg(client + 1)));
            }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(open(-1), WebListener::kMaxConnections, kTimeout);
        QTest::qWait(kQuiet);
        QCOMPARE(open(-1), WebListener::kMaxConnections);
        for (int client = 0; client < kClients; ++client)
            QVERIFY2(open(client) <= WebListener::kMaxPerAddress, qPrintable(QString::number(client)));
        if (stopHosting) {
            QTest::mouseClick(host.form->Button1, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(open(-1), 0, kTimeout);
            QTest::mouseClick(host.form->Button1, Qt::LeftButton);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(open(-1), 0, kTimeout);
        }
        QCOMPARE(request(host.webPort, "GET", "/", "127.0.0.1").status, 200);
    }

    // While one address holds all it may, a friend from another gets the page.
    void oneAddressLeavesRoom()
    {
        WebHost host;
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int n = 0; n < WebListener::kMaxConnections; ++n) {
            held.push_back(std::make_unique<QTcpSocket>());
            held.back()->bind(QHostAddress(u"127.0.2.1"_s));
            held.back()->connectToHost(QHostAddress::LocalHost, host.webPort);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(held.begin(), held.end(), [](const auto &s) {
                                     return s->state() == QAbstractSocket::ConnectedState
                                         || s->state() == QAbstractSocket::UnconnectedState;
                                 }),
                                 kTimeout);
        for (int n = 0; n < 3; ++n)
            QCOMPARE(request(host.webPort, "GET", "/", "127.0.0.1", QHostAddress(u"127.0.2.2"_s)).status, 200);
    }

    // Requests sent in one go are each answered once, and counted once; a request that asks
    // for the connection to end with its answer has it closed, so that a client waiting for
    // the close does not hold its place.
    void requestsInOneGo_data()
    {
        QTest::addColumn<QByteArray>("requests");
        QTest::addColumn<int>("answered");
        QTest::addColumn<QByteArray>("then"); // sent once those are answered
        QTest::addColumn<bool>("refused");
        QTest::addColumn<bool>("closed");
        const QByteArray get = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"_ba;
        const int most = RequestLimit::kMaxRequests;
        QTest::newRow("one") << get << 1 << QByteArray() << false << false;
        QTest::newRow("8 in one send") << get.repeated(8) << 8 << QByteArray() << false << false;
        QTest::newRow("as many as allowed") << get.repeated(most) << most << QByteArray() << false << false;
        // Judged as they arrive, before the server reads any of them.
        QTest::newRow("one more than allowed") << get.repeated(most + 1) << 0 << QByteArray() << true << true;
        QTest::newRow("one more than allowed, later") << get.repeated(most) << most << get << true << true;
        QTest::newRow("HTTP/1.0") << "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n"_ba << 1 << QByteArray() << false << true;
        QTest::newRow("HTTP/1.0 kept alive") << "GET / HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n"_ba
                                             << 1 << QByteArray() << false << false;
        QTest::newRow("Connection: close") << "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Close\r\n\r\n"_ba << 1
                                           << QByteArray() << false << true;
    }
    void requestsInOneGo()
    {
        QFETCH(QByteArray, requests);
        QFETCH(int, answered);
        QFETCH(QByteArray, then);
        QFETCH(bool, refused);
        QFETCH(bool, closed);
        WebHost host;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, host.webPort);
        QVERIFY(socket.waitForConnected(kTimeout));
        socket.write(requests);
        QByteArray data;
        for (int n = 0; n < answered; ++n)
            QCOMPARE(readAnswer(socket, data).status, 200);
        socket.write(then);
        if (refused)
            QCOMPARE(readAnswer(socket, data).status, 429);
        if (closed) {
            QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, kTimeout);
        } else {
            QTest::qWait(kQuiet);
            QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        }
        data += socket.readAll();
        QVERIFY2(!data.contains("HTTP/1.1"), data.left(200).constData());
    }

    // What comes before a request is whole is bounded: a request with a body is refused as
    // soon as its header is in, before any of the body is kept; a header that never ends
    // once it is longer than a header may be.
    void requestsBounded_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("endless"); // sent again and again after the head
        QTest::addColumn<QByteArray>("status");
        QTest::newRow("a body of 100 GB") << "POST / HTTP/1.1\r\nHost: %\r\nContent-Length: 100000000000\r\n\r\n"_ba
                                          << "x"_ba << "413"_ba;
        QTest::newRow("a chunked body") << "POST / HTTP/1.1\r\nHost: %\r\nTransfer-Encoding: chunked\r\n\r\n"_ba
                                        << "10000\r\n"_ba + QByteArray(0x10000, 'x') + "\r\n"_ba << "413"_ba;
        QTest::newRow("an upgrade with a body")
            << "GET /ws HTTP/1.1\r\nHost: %\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
               "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\nContent-Length: 9999999\r\n\r\n"_ba
            << "x"_ba << "413"_ba;
        QTest::newRow("a header that never ends") << "GET / HTTP/1.1\r\nHost: %\r\nX-Long: "_ba << "a"_ba << "431"_ba;
        QTest::newRow("a request line that never ends") << "GET /"_ba << "a"_ba << "431"_ba;
    }
    void requestsBounded()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, endless);
        QFETCH(QByteArray, status);
        WebHost host;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, host.webPort);
        QVERIFY(socket.waitForConnected(kTimeout));
        socket.write(head.replace('%', "127.0.0.1:" + QByteArray::number(host.webPort)));
        const QByteArray more = endless.repeated(qMax<qsizetype>(1, 64 * 1024 / endless.size()));
        QByteArray answer;
        qint64 sent = 0;
        // Far more than a request may hold, and far less than the test's memory.
        constexpr qint64 kMostSent = 64 << 20;
        const QDeadlineTimer deadline(kTimeout);
        while (socket.state() == QAbstractSocket::ConnectedState && sent < kMostSent && !deadline.hasExpired()) {
            if (socket.bytesToWrite() < 4 * more.size()) {
                socket.write(more);
                sent += more.size();
            }
            QTest::qWait(1);
            answer += socket.readAll();
        }
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, kTimeout);
        answer += socket.readAll();
        QVERIFY2(answer.startsWith("HTTP/1.1 " + status + ' '), answer.left(200).constData());
        QVERIFY2(sent < kMostSent, "the connection took everything it was sent");
        QCOMPARE(request(host.webPort, "GET", "/", "127.0.0.1").status, 200);
    }

    // A connection kept alive serves one request after another, up to a number that a
    // page's load never reaches.
    void keptAliveUpToItsLimit()
    {
        WebHost host;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, host.webPort);
        const QByteArray oneRequest = requestText("GET", "/", "127.0.0.1:" + QByteArray::number(host.webPort));
        QByteArray data;
        for (int n = 0; n < RequestLimit::kMaxRequests; ++n) {
            socket.write(oneRequest);
            QCOMPARE(readAnswer(socket, data).status, 200);
        }
        socket.write(oneRequest);
        QCOMPARE(readAnswer(socket, data).status, 429);
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, kTimeout);
    }

    // A browser whose network dropped without a word is gone once it has answered no ping
    // for the silence allowed; one that answers stays however long it says nothing.
    void silentBrowserIsGone_data()
    {
        QTest::addColumn<bool>("answers");
        QTest::newRow("answers pings") << true;
        QTest::newRow("silent") << false;
    }
    void silentBrowserIsGone()
    {
        QFETCH(bool, answers);
        constexpr int kSilence = 1000;
        WebHost host(false);
        host.form->Timings.silenceMilliseconds = kSilence;
        QTest::mouseClick(host.form->Button1, Qt::LeftButton);
        WebClient browser(host.origin());
        QTcpSocket silent;
        if (answers) {
            QVERIFY(browser.open(host.socketUrl()));
        } else {
            silent.connectToHost(QHostAddress::LocalHost, host.webPort);
            QVERIFY(silent.waitForConnected(kTimeout));
            silent.write(host.upgradeRequest());
        }
        QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kAccepted), kTimeout);
        if (answers) {
            // Several times the silence allowed, all of it without a message.
            QTest::qWait(3 * kSilence);
            QVERIFY(!host.statusHas(kGuestLeft));
            QCOMPARE(browser.socket.state(), QAbstractSocket::ConnectedState);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kGuestLeft), kTimeout);
        }
    }

    // The page's link as the program watches it: a dead page is noticed within 10 s during a
    // game, and between games at most one ping goes each way in 25 s, under 5 frames a minute.
    void pulseAsDesigned()
    {
        const LinkTimings timings;
        const Heartbeat::Cadence playing = timings.Playing();
        QCOMPARE(playing.pingMilliseconds, 2250);
        QCOMPARE(playing.silenceMilliseconds, 9000);
        QVERIFY(playing.silenceMilliseconds + Heartbeat::kLookMilliseconds <= 10000);
        QCOMPARE(timings.idlePingMilliseconds, 25000);
        QCOMPARE(timings.idleSilenceMilliseconds, 75000);
        QVERIFY(2 * 60000 / timings.idlePingMilliseconds <= 5);
    }

    void pulseBetweenGames_data()
    {
        QTest::addColumn<int>("idlePing");
        QTest::addColumn<int>("idleSilence");
        QTest::addColumn<bool>("hostStartsNext");
        QTest::newRow("page goes silent between games") << 1500 << 4500 << false;
        // A silence between games longer than the test waits: what ends the page comes from
        // the game's cadence.
        QTest::newRow("host starts the next game") << 2000 << 10 * kTimeout << true;
    }

    // From a result on, a page is pinged rarely and counts as gone only after the silence
    // allowed between games. The next game counts the silence afresh, so that a page silent
    // for longer than a game allows plays on once it answers again, pings at once, and
    // finds a page gone silent within the game's silence.
    void pulseBetweenGames()
    {
        QFETCH(int, idlePing);
        QFETCH(int, idleSilence);
        QFETCH(bool, hostStartsNext);
        BoxWatcher boxes;
        WebHost host(false);
        host.form->Timings.silenceMilliseconds = 1000;
        host.form->Timings.idlePingMilliseconds = idlePing;
        host.form->Timings.idleSilenceMilliseconds = idleSilence;
        QTest::mouseClick(host.form->Button1, Qt::LeftButton);
        RawPage page(host);
        QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kAccepted), kTimeout);

        // The page wins with b4, b5 and b6, the last of them told as its result alone.
        const QList<std::pair<QPushButton *, QByteArray>> moves {
            {host.form->b1, "1$100200000"}, {host.form->b2, "1$110220000"}, {host.form->b9, "3$1"}};
        for (const auto &[hostCell, pageMove] : moves) {
            QTRY_VERIFY_WITH_TIMEOUT(hostCell->isEnabled(), kTimeout);
            const qsizetype before = page.received.size();
            QTest::mouseClick(hostCell, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(page.received.size() > before, kTimeout);
            page.send(pageMove);
        }
        QElapsedTimer sinceResult;
        sinceResult.start();
        // Answered until the host is seen to have the result: the game's silence never runs out.
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), QStringList {u"Przegrałes!!!"_s}, kTimeout);
        page.answering = false;
        const int pingsAtResult = page.pings;

        if (hostStartsNext) {
            // A ping between games comes later than a game's silence.
            QTRY_VERIFY_WITH_TIMEOUT(page.pings > pingsAtResult, kTimeout);
            page.answering = true;
            const int pingsIdle = page.pings;
            QTRY_COMPARE_WITH_TIMEOUT(host.form->bConnect->text(), u"Rewanż"_s, kTimeout);
            QTest::mouseClick(host.form->bConnect, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(page.pings > pingsIdle, kTimeout);
            QVERIFY(host.form->b5->isEnabled());
            QTest::mouseClick(host.form->b5, Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(page.received.last(), u"1$000010000"_s, kTimeout);
            page.answering = false;
            QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kGuestLeft), kTimeout);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kGuestLeft), kTimeout);
            QVERIFY2(sinceResult.elapsed() >= idleSilence, qPrintable(QString::number(sinceResult.elapsed())));
            // Pinged all the same; one that was on its way as the game ended may come too.
            const int idlePings = page.pings - pingsAtResult;
            QVERIFY2(idlePings >= 1 && idlePings <= idleSilence / idlePing + 2, qPrintable(QString::number(idlePings)));
        }
    }

    // An opponent that pings without reading the answers is cut off before they pile up.
    void pingsWithoutReading()
    {
        WebHost host;
        QTcpSocket raw;
        raw.connectToHost(QHostAddress::LocalHost, host.webPort);
        QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QAbstractSocket::ConnectedState, kTimeout);
        raw.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
        raw.write(host.upgradeRequest());
        QByteArray answer;
        QTRY_VERIFY_WITH_TIMEOUT((answer += raw.readAll()).contains("\r\n\r\n"), kTimeout);
        QVERIFY2(answer.startsWith("HTTP/1.1 101"), answer.constData());
        QTRY_VERIFY_WITH_TIMEOUT(host.statusHas(kAccepted), kTimeout);
        // From now on nothing is read: the answers stay with the host.
        raw.setReadBufferSize(1);
        // A masked ping of 125 zero bytes: the mask is its payload.
        const QByteArray ping = "\x89\xfd\x01\x02\x03\x04"_ba + QByteArray("\x01\x02\x03\x04", 4).repeated(32).left(125);
        const QByteArray burst = ping.repeated(1000);
        QDeadlineTimer deadline(4 * kTimeout);
        while (!host.statusHas(kGuestLeft) && !deadline.hasExpired()) {
            if (raw.bytesToWrite() < 4 * burst.size())
                raw.write(burst);
            QTest::qWait(1);
        }
        QVERIFY(host.statusHas(kGuestLeft));
    }
};

QTEST_MAIN(WebPortTest)
#include "tst_web_port.moc"
