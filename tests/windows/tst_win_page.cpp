// SPDX-License-Identifier: MIT
// The page served by a Windows host under Wine, loaded by the Linux browser: whole games
// with Polish chat, the page coming back to its seat after a drop, a reload or a new tab,
// and the exact frames the Windows host sends on the page's WebSocket.

#include "Wine.h"
#include "WindowsPlayer.h"

#include "support/Browser.h"
#include "support/OwnNetwork.h"
#include "support/PlayerProcess.h"
#include "support/Relay.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kPolish = u"Zażółć gęślą jaźń"_s;
const QString kTheirTurn = u"Trwa Tura Przeciwnika..."_s;
const QString kHostWaits = u"Gracz2 stracił połączenie — czekam na jego powrót (do 2 min)..."_s;
const QString kResumed = u"Połączenie wznowione!"_s;
constexpr int kHold = 120000;
constexpr int kSilence = 9000;

QString element(const QString &id)
{
    return u"document.getElementById(%1)"_s.arg(Browser::quoted(id));
}

// A Windows host serving its page, and the Linux browser that loads it.
struct WindowsPageGame {
    explicit WindowsPageGame(const WinePrefix &windows)
        : gamePort(freePort())
    {
        while (pagePort == 0 || pagePort == gamePort)
            pagePort = freePort();
        host = PlayerProcess::host(gamePort, pagePort, kHold, kSilence, false, windowsPlayer(windows));
    }

    // Once the page's port listens: its line comes after the game's.
    bool hosting() { return host->waitFor(u"status: W przeglądarce: "_s) >= 0; }

    // The page loaded from the port given, the host's game taken.
    bool join(quint16 port)
    {
        return browser.isReady() && browser.setViewport(360, 640) && browser.open(QUrl(u"http://127.0.0.1:%1/"_s.arg(port)))
            && joined();
    }
    bool joined()
    {
        return browser.waitFor(u"!%1.disabled && !%2.hidden"_s.arg(element(u"Edit1"_s), element(u"Mark"_s)))
            && host->waitFor(u"status: Połączenie Udane!"_s) >= 0;
    }

    QStringList pageLines(const QString &log)
    {
        return browser.evaluate(u"Array.from(%1.children, (line) => line.textContent)"_s.arg(element(log))).toStringList();
    }
    bool pageSays(const QString &log, const QString &text)
    {
        return browser.waitFor(u"Array.from(%1.children).some((line) => line.textContent === %2)"_s.arg(element(log),
                                                                                                        Browser::quoted(text)));
    }

    QString pageCells(const QString &character)
    {
        return browser
            .evaluate(u"Array.from({length: 9}, (_, n) => { const c = document.getElementById('b' + (n + 1)); "
                      "return %1; }).join('')"_s.arg(character))
            .toString();
    }
    QString pageCaptions() { return pageCells(u"c.textContent || '.'"_s); }

    bool pageMoves(int n)
    {
        return browser.waitFor(u"%1.getAttribute('aria-disabled') === 'false'"_s.arg(element(u"b%1"_s.arg(n))))
            && browser.click(u"#b%1"_s.arg(n));
    }
    // The host's move, once its cell is open.
    bool hostMoves(int n)
    {
        if (!QTest::qWaitFor([&] { return host->board().mid(10 + n - 1, 1) == u"1"_s; }, kTimeout))
            return false;
        host->command(u"click b%1"_s.arg(n));
        return true;
    }
    // The moves of one game, the host's first, each once the other side has the last.
    bool play(const QList<int> &moves)
    {
        for (qsizetype i = 0; i < moves.size(); ++i) {
            if (i % 2 == 0 ? !hostMoves(moves[i]) : !pageMoves(moves[i]))
                return false;
        }
        return true;
    }

    // The text of the page's result dialog, dismissed with its "OK".
    QString dismissPageDialog()
    {
        if (!browser.waitFor(element(u"Notice"_s) + u".open"_s))
            return browser.error();
        const QString text = browser.evaluate(element(u"NoticeText"_s) + u".textContent"_s).toString();
        if (!browser.click(u"#NoticeOk"_s))
            return browser.error();
        return text;
    }

    quint16 gamePort;
    quint16 pagePort = 0;
    std::unique_ptr<PlayerProcess> host;
    Browser browser;
};

// The page's WebSocket spoken by hand, so that every byte the host sends is seen: its
// frames, each whole, and its pings answered.
struct RawPage {
    QTcpSocket socket;
    QByteArray data;
    bool upgraded = false;
    QList<QByteArray> frames;

    explicit RawPage(quint16 port)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { read(); });
        socket.connectToHost(QHostAddress::LocalHost, port);
        const QByteArray origin = "http://127.0.0.1:" + QByteArray::number(port);
        socket.write("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
                     + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                       "Sec-WebSocket-Version: 13\r\nOrigin: "
                     + origin + "\r\n\r\n");
    }
    // Unmasked, as a server's frames are; the payloads here are short.
    static QByteArray frame(char opcode, const QByteArray &payload)
    {
        return QByteArray(1, char(0x80 | opcode)) + char(payload.size()) + payload;
    }
    // Masked with zeros, as a browser may: the payload stays as it is.
    void send(const QByteArray &text)
    {
        socket.write(QByteArray(1, char(0x81)) + char(0x80 | text.size()) + QByteArray(4, '\0') + text);
    }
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
        while (data.size() >= 2 && (data[1] & 0x7f) < 126 && data.size() >= 2 + (data[1] & 0x7f)) {
            const QByteArray whole = data.left(2 + (data[1] & 0x7f));
            data.remove(0, whole.size());
            if ((whole[0] & 0x0f) == 0x9)
                socket.write(QByteArray(1, char(0x8A)) + char(0x80 | (whole.size() - 2)) + QByteArray(4, '\0') + whole.mid(2));
            else
                frames << whole;
        }
    }
    // Waits for the next frame from the index given, and gives it.
    QByteArray frameAt(qsizetype index)
    {
        (void)QTest::qWaitFor([&] { return frames.size() > index; }, kTimeout);
        return frames.value(index);
    }
};

} // namespace

// A step of the page's that must succeed, with the browser's word on why it did not.
#define PAGE_VERIFY(step) QVERIFY2(step, qPrintable(game.browser.error() + u'\n' + game.host->transcript()))

class WinPageTest : public QObject {
    Q_OBJECT

public:
    enum class Gone { ConnectionReset, Reloaded, TabClosed };
    Q_ENUM(Gone)

private slots:
    void initTestCase()
    {
        m_windows = std::make_unique<WinePrefix>();
        QVERIFY2(m_windows->error().isEmpty(), qPrintable(m_windows->error()));
    }

    void cleanupTestCase() { m_windows.reset(); }

    void game_data()
    {
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<QString>("hostBox");
        QTest::addColumn<QString>("pageBox");
        QTest::newRow("host wins") << QList<int> {1, 4, 2, 5, 3} << u"Wygrałes!!!"_s << u"Przegrałes!!!"_s;
        QTest::newRow("page wins") << QList<int> {1, 5, 2, 3, 9, 7} << u"Przegrałes!!!"_s << u"Wygrałes!!!"_s;
        QTest::newRow("draw") << QList<int> {1, 2, 3, 5, 4, 6, 8, 7, 9} << u"Remis!!!"_s << u"Remis!!!"_s;
    }

    // The page joins the Windows host, Polish chat goes both ways, and a whole game ends with
    // the result on both sides and the board cleared on both.
    void game()
    {
        QFETCH(QList<int>, moves);
        QFETCH(QString, hostBox);
        QFETCH(QString, pageBox);
        WindowsPageGame game(*m_windows);
        PAGE_VERIFY(game.hosting());
        PAGE_VERIFY(game.join(game.pagePort));
        QCOMPARE(game.pageLines(u"Memo1"_s).mid(2),
                 (QStringList {u"Połączony!"_s, u"Jestes Gracz2, Zaczynamy grę!"_s, kTheirTurn}));

        PAGE_VERIFY(game.browser.type(u"#Edit1"_s, kPolish));
        PAGE_VERIFY(game.browser.click(u"#bSendText"_s));
        PAGE_VERIFY(game.host->waitFor(u"chat: Gracz2: "_s + kPolish) >= 0);
        game.host->command(u"chat "_s + kPolish);
        PAGE_VERIFY(game.pageSays(u"Memo2"_s, u"Gracz1: "_s + kPolish));
        QCOMPARE(game.pageLines(u"Memo2"_s), (QStringList {u"Gracz2: "_s + kPolish, u"Gracz1: "_s + kPolish}));

        const qsizetype before = game.host->lines().size();
        PAGE_VERIFY(game.play(moves));
        // The side that made the last move tells the other the result once its player has
        // seen it.
        if (moves.size() % 2 == 0) {
            QCOMPARE(game.dismissPageDialog(), pageBox);
            PAGE_VERIFY(game.host->waitFor(u"box: "_s + hostBox, before) >= 0);
        } else {
            PAGE_VERIFY(game.host->waitFor(u"box: "_s + hostBox, before) >= 0);
            QCOMPARE(game.dismissPageDialog(), pageBox);
        }
        QCOMPARE(game.host->texts(u"box: "_s, before), QStringList {hostBox});
        QTRY_COMPARE_WITH_TIMEOUT(game.host->board().left(9), u"........."_s, kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(game.pageCaptions(), u"........."_s, kTimeout);
        QCOMPARE(game.browser.pageErrors(), QStringList());
    }

    void pageComesBack_data()
    {
        QTest::addColumn<Gone>("gone");
        QTest::newRow("connection reset") << Gone::ConnectionReset;
        QTest::newRow("page reloaded") << Gone::Reloaded;
        QTest::newRow("tab closed, link opened in a new tab") << Gone::TabClosed;
    }

    // The page's connection breaks, the page is reloaded, or its tab is closed and the link
    // opened again: the Windows host keeps the seat, and the page comes back to the same
    // game by itself, a line typed on either side in the gap delivered once.
    void pageComesBack()
    {
        QFETCH(Gone, gone);
        WindowsPageGame game(*m_windows);
        PAGE_VERIFY(game.hosting());
        Relay relay(game.pagePort);
        PAGE_VERIFY(game.join(relay.port()));
        PAGE_VERIFY(game.host->waitFor(u"resumable"_s) >= 0);
        PAGE_VERIFY(game.hostMoves(5));
        PAGE_VERIFY(game.pageMoves(1));
        QTRY_COMPARE_WITH_TIMEOUT(game.host->board(), u"O...X.... 011101111"_s, kTimeout);

        const qsizetype dropped = game.host->lines().size();
        // A new tab loads the page afresh, which a refusing relay would turn away.
        if (gone != Gone::TabClosed)
            relay.setRefusing(true);
        switch (gone) {
        case Gone::ConnectionReset:
            relay.reset();
            break;
        case Gone::Reloaded:
            PAGE_VERIFY(game.browser.evaluate(u"location.reload(), true"_s).toBool());
            break;
        case Gone::TabClosed:
            PAGE_VERIFY(game.browser.replaceTab());
            break;
        }
        PAGE_VERIFY(game.host->waitFor(u"status: "_s + kHostWaits, dropped) >= 0);
        game.host->command(u"chat Jesteś?"_s);
        if (gone == Gone::TabClosed)
            PAGE_VERIFY(game.browser.open(QUrl(u"http://127.0.0.1:%1/"_s.arg(relay.port()))));
        PAGE_VERIFY(game.browser.waitFor(u"%1.textContent.includes('łączę ponownie')"_s.arg(element(u"Memo1"_s))));
        PAGE_VERIFY(game.browser.type(u"#Edit1"_s, u"Już wracam, źdźbło"_s));
        PAGE_VERIFY(game.browser.click(u"#bSendText"_s));
        relay.setRefusing(false);

        PAGE_VERIFY(game.host->waitFor(u"status: "_s + kResumed, dropped) >= 0);
        PAGE_VERIFY(game.pageSays(u"Memo1"_s, kResumed));
        PAGE_VERIFY(game.host->waitFor(u"chat: Gracz2: Już wracam, źdźbło"_s, dropped) >= 0);
        PAGE_VERIFY(game.pageSays(u"Memo2"_s, u"Gracz1: Jesteś?"_s));
        QCOMPARE(game.pageCaptions(), u"O...X...."_s);
        PAGE_VERIFY(game.hostMoves(9));
        PAGE_VERIFY(game.pageMoves(2));
        QTRY_COMPARE_WITH_TIMEOUT(game.host->board().left(9), u"OO..X...X"_s, kTimeout);
        QTest::qWait(kQuiet);
        QCOMPARE(game.host->texts(u"chat: Gracz2: "_s, dropped), QStringList {u"Już wracam, źdźbło"_s});
        QCOMPARE(game.pageLines(u"Memo2"_s).filter(u"Gracz1: Jesteś?"_s).size(), 1);
        QCOMPARE(game.host->texts(u"box: "_s), QStringList());
        QCOMPARE(game.host->texts(u"status: "_s).filter(u"stracił połączenie"_s).size(), 1);
    }

    // What the Windows host sends the page is exactly what a Linux host sends: the game's
    // messages, one text frame each, the chat in UTF-8; what the page sends is taken as it is.
    void frames()
    {
        const quint16 gamePort = freePort();
        quint16 pagePort = freePort();
        while (pagePort == gamePort)
            pagePort = freePort();
        const auto host = PlayerProcess::host(gamePort, pagePort, kHold, kSilence, false, windowsPlayer(*m_windows));
        QVERIFY2(host->waitFor(u"status: W przeglądarce: "_s) >= 0, qPrintable(host->transcript()));
        RawPage page(pagePort);
        QVERIFY2(host->waitFor(u"status: Połączenie Udane!"_s) >= 0, qPrintable(host->transcript()));
        QVERIFY(page.upgraded);

        host->command(u"click b1"_s);
        QCOMPARE(page.frameAt(0), RawPage::frame(0x1, "1$100000000"_ba));
        page.send("1$100020000"_ba);
        QTRY_COMPARE_WITH_TIMEOUT(host->board(), u"X...O.... 011101111"_s, kTimeout);
        page.send(u"2$zażółć gęślą jaźń"_s.toUtf8());
        QVERIFY2(host->waitFor(u"chat: Gracz2: zażółć gęślą jaźń"_s) >= 0, qPrintable(host->transcript()));
        host->command(u"chat Cześć, źdźbło"_s);
        QCOMPARE(page.frameAt(1), RawPage::frame(0x1, u"2$Cześć, źdźbło"_s.toUtf8()));
        host->command(u"click b9"_s);
        QCOMPARE(page.frameAt(2), RawPage::frame(0x1, "1$100020001"_ba));
        QTest::qWait(kQuiet);
        QCOMPARE(page.frames.size(), 3);
        QCOMPARE(page.data, QByteArray());
    }

private:
    std::unique_ptr<WinePrefix> m_windows;
};

ZENKARO_NET_TEST_MAIN(WinPageTest)
#include "tst_win_page.moc"
