// SPDX-License-Identifier: MIT
// The web page through which a browser plays the guest: a hosting window serves it, headless
// Chromium loads it, and the two play whole games, chat, leave and start the next game as a
// window and a guest copy would.

#include "support/Browser.h"
#include "support/Relay.h"
#include "support/TestSupport.h"

#include "network/page/WebGuest.h"
#include "network/resume/HostResume.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <optional>

namespace {

const QString kYourTurn = QStringLiteral("Trwa Twoja Tura...");
const QString kTheirTurn = QStringLiteral("Trwa Tura Przeciwnika...");
const QString kNotHosting = QStringLiteral("Gospodarz nie czeka na grę — poproś go o „Stwórz grę”");
// What the page keeps in the browser for its way back.
const QString kStoredEntry = QStringLiteral("localStorage.getItem('zenkaro-game')");
const QString kNothingStored = kStoredEntry + QStringLiteral(" === null");

// Colours as WCAG measures them, as window.zk: rgb() parses a computed colour, ratio() is
// the contrast of two, background() the colour an element is drawn on (its own or the
// nearest ancestor's that is not transparent).
const QString kContrastScript = QStringLiteral(R"(
    window.zk = {
        rgb: (text) => {
            const parts = text.match(/[\d.]+/g).map(Number);
            return { r: parts[0], g: parts[1], b: parts[2], a: parts.length > 3 ? parts[3] : 1 };
        },
        luminance: (c) => {
            const f = (v) => (v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
            return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
        },
        ratio: (a, b) => {
            const [light, dark] = [zk.luminance(a), zk.luminance(b)].sort((x, y) => y - x);
            return (light + 0.05) / (dark + 0.05);
        },
        background: (e) => {
            for (; e; e = e.parentElement) {
                const c = zk.rgb(getComputedStyle(e).backgroundColor);
                if (c.a > 0)
                    return c;
            }
            return { r: 255, g: 255, b: 255, a: 1 };
        },
    };
    true)");

QString newGame(int wins, int losses, int draws)
{
    return QStringLiteral("Nowa gra! Wynik: wygrane %1, przegrane %2, remisy %3").arg(wins).arg(losses).arg(draws);
}

QPushButton *cell(TForm1 &form, int n)
{
    return std::array {form.b1, form.b2, form.b3, form.b4, form.b5, form.b6, form.b7, form.b8, form.b9}[size_t(n - 1)];
}

QString element(const QString &id)
{
    return QStringLiteral("document.getElementById(%1)").arg(Browser::quoted(id));
}

QStringList pageLinesOf(Browser &page, const QString &log)
{
    return page.evaluate(QStringLiteral("Array.from(%1.children, (line) => line.textContent)").arg(element(log)))
        .toStringList();
}

// The attempts to connect that found nothing listening, as the browser reported them.
qsizetype refusedAttempts(const Browser &page)
{
    return page.pageErrors().filter(QStringLiteral("ERR_CONNECTION_REFUSED")).size();
}

// A hosting window and a browser that has loaded its page and joined.
struct WebGame {
    // The host gives up a page that dropped after holdMilliseconds, and counts it gone after
    // silenceMilliseconds unheard, or as it would.
    explicit WebGame(std::optional<int> holdMilliseconds = {}, std::optional<int> silenceMilliseconds = {})
        : host(makeForm(freePort()))
    {
        while (webPort == 0 || webPort == host->ServerSocket1->Port)
            webPort = freePort();
        host->WebGuest1->Port = webPort;
        if (holdMilliseconds)
            host->Timings.holdMilliseconds = *holdMilliseconds;
        if (silenceMilliseconds)
            host->Timings.silenceMilliseconds = *silenceMilliseconds;
        QTest::mouseClick(host->Button1, Qt::LeftButton);
    }

    // Through the given port, or straight to the page's.
    bool join(quint16 through = 0) { return joinFrom(browser, through); }

    bool joinFrom(Browser &page, quint16 through = 0)
    {
        return page.isReady() && page.setViewport(360, 640) &&
               page.open(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(through ? through : webPort))) &&
               page.waitFor(QStringLiteral("!%1.disabled").arg(element(QStringLiteral("Edit1")))) &&
               QTest::qWaitFor([&] { return host->Edit1->isEnabled(); }, kTimeout);
    }

    // The page took the host's game, the guest's mark shown.
    bool pageJoined(int timeout = kTimeout)
    {
        return browser.waitFor(QStringLiteral("!%1.disabled && !%2.hidden")
                                   .arg(element(QStringLiteral("Edit1")), element(QStringLiteral("Mark"))),
                               timeout);
    }

    QStringList pageLines(const QString &log) { return pageLinesOf(browser, log); }

    // One character for each of the page's cells, b1 to b9, given by an expression of the
    // cell "c".
    QString pageCells(const QString &character)
    {
        return browser
            .evaluate(QStringLiteral("Array.from({length: 9}, (_, n) => { const c = document.getElementById('b' + (n + 1)); "
                                     "return %1; }).join('')")
                          .arg(character))
            .toString();
    }

    // The page's cells as captions() and enabledCells() give a window's.
    QString pageCaptions() { return pageCells(QStringLiteral("c.textContent || '.'")); }
    // A locked cell stays focusable: it is marked unavailable, not disabled.
    QString pageEnabledCells() { return pageCells(QStringLiteral("c.getAttribute('aria-disabled') === 'false' ? '1' : '0'")); }

    // Waits until the page's cell may be clicked.
    bool pageCellOpens(int n)
    {
        return browser.waitFor(
            QStringLiteral("%1.getAttribute('aria-disabled') === 'false'").arg(element(QStringLiteral("b%1").arg(n))));
    }

    // The page's move: its cell clicked as soon as it opens.
    bool pageMoves(int n) { return pageCellOpens(n) && browser.click(QStringLiteral("#b%1").arg(n)); }

    // The cell that has the page's focus, 1 to 9, or 0.
    int focusedCell()
    {
        const QString id = browser.evaluate(QStringLiteral("document.activeElement.id")).toString();
        return QRegularExpression(QStringLiteral("^b[1-9]$")).match(id).hasMatch() ? id.mid(1).toInt() : 0;
    }

    // The page's move made from the keyboard, as soon as the cell opens: the arrow keys from
    // the cell that has the focus to this one, then Enter.
    bool pageMovesByKeys(int n)
    {
        const int from = focusedCell();
        if (from == 0 || !pageCellOpens(n))
            return false;
        const int rows = (n - 1) / 3 - (from - 1) / 3;
        const int columns = (n - 1) % 3 - (from - 1) % 3;
        for (int step = 0; step < std::abs(rows); ++step) {
            if (!browser.press(rows > 0 ? QStringLiteral("ArrowDown") : QStringLiteral("ArrowUp")))
                return false;
        }
        for (int step = 0; step < std::abs(columns); ++step) {
            if (!browser.press(columns > 0 ? QStringLiteral("ArrowRight") : QStringLiteral("ArrowLeft")))
                return false;
        }
        return focusedCell() == n && browser.press(QStringLiteral("Enter"));
    }

    // From now on, and in every document the tab loads, each text the page gives the screen
    // reader to say is kept, in order, for said().
    bool keepSaid()
    {
        return browser.beforeEachDocument(QStringLiteral(R"(
            window.zkSaid = [];
            new MutationObserver((records) => records.forEach((record) => {
                if (record.target.id === 'Said')
                    record.addedNodes.forEach((node) => window.zkSaid.push(node.textContent));
            })).observe(document, { childList: true, subtree: true });)"));
    }

    QStringList said() { return browser.evaluate(QStringLiteral("window.zkSaid")).toStringList(); }

    // From now on, and in every document the tab loads, the close code of each claim of the
    // page's seat that closed without being taken up is kept in window.zkTurnedAway.
    bool countTurnedAway()
    {
        return browser.beforeEachDocument(QStringLiteral(R"(
            window.zkTurnedAway = [];
            window.WebSocket = class extends WebSocket {
                constructor(...args) {
                    super(...args);
                    if (!this.url.includes('prove=1'))
                        return;
                    let taken = false;
                    this.addEventListener('message', (event) => {
                        taken ||= typeof event.data === 'string' && event.data.startsWith('0$taken ');
                    });
                    this.addEventListener('close', (event) => {
                        if (!taken)
                            window.zkTurnedAway.push(event.code);
                    });
                }
            };)"));
    }

    // Waits until the page has said these texts since it loaded, each once and in order.
    bool saysInOrder(const QStringList &texts)
    {
        const QString expected = Browser::quoted(texts.join(u'\n'));
        if (browser.waitFor(QStringLiteral("window.zkSaid.join('\\n') === %1").arg(expected)))
            return true;
        qWarning("Said:\n%s", qPrintable(said().join(u'\n')));
        return false;
    }

    // Waits until the page's connection has closed: it offers to connect again.
    bool pageLeft()
    {
        return browser.waitFor(
            QStringLiteral("%1.textContent === 'Podłącz się do gry'").arg(element(QStringLiteral("bConnect"))));
    }

    bool hostMoves(int n)
    {
        QPushButton *target = cell(*host, n);
        if (!QTest::qWaitFor([&] { return target->isEnabled(); }, kTimeout))
            return false;
        QTest::mouseClick(target, Qt::LeftButton);
        return true;
    }

    // The moves of one game, the host's first.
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
        if (!browser.waitFor(element(QStringLiteral("Notice")) + QStringLiteral(".open")))
            return browser.error();
        const QString text = browser.evaluate(element(QStringLiteral("NoticeText")) + QStringLiteral(".textContent")).toString();
        const QString focused = browser.evaluate(QStringLiteral("document.activeElement.id")).toString();
        if (!browser.click(QStringLiteral("#NoticeOk")))
            return browser.error();
        return focused == QStringLiteral("NoticeOk") ? text : QStringLiteral("focus on ") + focused;
    }

    std::unique_ptr<TForm1> host;
    quint16 webPort = 0;
    // Watching no form: one test closes the host's window.
    BoxWatcher boxes;
    Browser browser;
};

} // namespace

// A step of the page's that must succeed, with the browser's word on why it did not.
#define PAGE_VERIFY(step) QVERIFY2(step, qPrintable(game.browser.error()))

class WebGuestTest : public QObject {
    Q_OBJECT

public:
    enum class Ending { HostStops, HostClosesWindow, PageLeaves, ConnectionLost };
    Q_ENUM(Ending)
    enum class Gone { ConnectionReset, Reloaded, TabClosed };
    Q_ENUM(Gone)

private slots:
    void game_data()
    {
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<QString>("hostBox");
        QTest::addColumn<QString>("pageBox");
        QTest::addColumn<bool>("pageStartsNext");
        QTest::addColumn<QString>("hostScore");
        QTest::addColumn<QString>("pageScore");
        QTest::newRow("host wins") << QList<int> {1, 4, 2, 5, 3} << QStringLiteral("Wygrałes!!!")
                                   << QStringLiteral("Przegrałes!!!") << true << newGame(1, 0, 0) << newGame(0, 1, 0);
        QTest::newRow("page wins") << QList<int> {1, 5, 2, 3, 9, 7} << QStringLiteral("Przegrałes!!!")
                                   << QStringLiteral("Wygrałes!!!") << false << newGame(0, 1, 0) << newGame(1, 0, 0);
        QTest::newRow("draw") << QList<int> {1, 2, 3, 5, 4, 6, 8, 7, 9} << QStringLiteral("Remis!!!")
                              << QStringLiteral("Remis!!!") << true << newGame(0, 0, 1) << newGame(0, 0, 1);
    }

    // A whole game, both sides' dialogs, and the next game started by whoever received the
    // result, with the score on both sides.
    void game()
    {
        QFETCH(QList<int>, moves);
        QFETCH(QString, hostBox);
        QFETCH(QString, pageBox);
        QFETCH(bool, pageStartsNext);
        QFETCH(QString, hostScore);
        QFETCH(QString, pageScore);
        WebGame game;
        PAGE_VERIFY(game.join());
        QCOMPARE(game.pageLines(QStringLiteral("Memo1")).mid(2),
                 (QStringList {QStringLiteral("Połączony!"), QStringLiteral("Jestes Gracz2, Zaczynamy grę!"), kTheirTurn}));
        QCOMPARE(game.pageEnabledCells(), QStringLiteral("000000000"));

        PAGE_VERIFY(game.play(moves));
        const bool pageMovedLast = moves.size() % 2 == 0;
        if (pageMovedLast) {
            QCOMPARE(game.dismissPageDialog(), pageBox);
            QTRY_COMPARE_WITH_TIMEOUT(game.boxes.texts(), QStringList {hostBox}, kTimeout);
        } else {
            // Chat reaches the page behind its dialog.
            QTRY_COMPARE_WITH_TIMEOUT(game.boxes.texts(), QStringList {hostBox}, kTimeout);
            typeText(game.host->Edit1, QStringLiteral("Jeszcze raz? Śmiało!"));
            QTest::mouseClick(game.host->bSendText, Qt::LeftButton);
            PAGE_VERIFY(game.browser.waitFor(QStringLiteral("%1.open && %2.textContent === 'Gracz1: Jeszcze raz? Śmiało!'")
                                              .arg(element(QStringLiteral("Notice")), element(QStringLiteral("Memo2")))));
            QCOMPARE(game.dismissPageDialog(), pageBox);
        }
        // A result comes in place of the last move: either side's last line is its own move's.
        QCOMPARE(game.pageLines(QStringLiteral("Memo1")).last(), kTheirTurn);
        QCOMPARE(lines(game.host->Memo1).last(), kTheirTurn);
        PAGE_VERIFY(game.browser.waitFor(element(QStringLiteral("Button1")) + QStringLiteral(".hidden === ") +
                                         (pageStartsNext ? QStringLiteral("false") : QStringLiteral("true"))));
        QCOMPARE(game.pageCaptions(), QStringLiteral("........."));
        QCOMPARE(game.pageEnabledCells(), QStringLiteral("000000000"));
        QCOMPARE(captions(*game.host), QStringLiteral("........."));

        const qsizetype hostFrom = lines(game.host->Memo1).size();
        if (pageStartsNext) {
            QCOMPARE(game.host->bConnect->isEnabled(), false);
            PAGE_VERIFY(game.browser.click(QStringLiteral("#Button1")));
            QCOMPARE(game.pageLines(QStringLiteral("Memo1")).last(2), (QStringList {pageScore, kYourTurn}));
            QCOMPARE(game.pageEnabledCells(), QStringLiteral("111111111"));
            PAGE_VERIFY(game.pageMoves(5));
            QTRY_COMPARE_WITH_TIMEOUT(captions(*game.host), QStringLiteral("....O...."), kTimeout);
            QCOMPARE(lines(game.host->Memo1).mid(hostFrom), (QStringList {hostScore, kYourTurn}));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(game.host->bConnect->text(), QStringLiteral("Rewanż"), kTimeout);
            QTest::mouseClick(game.host->bConnect, Qt::LeftButton);
            QVERIFY(game.hostMoves(5));
            PAGE_VERIFY(game.browser.waitFor(element(QStringLiteral("b5")) + QStringLiteral(".textContent === 'X'")));
            QCOMPARE(game.pageLines(QStringLiteral("Memo1")).last(2), (QStringList {pageScore, kYourTurn}));
            QCOMPARE(lines(game.host->Memo1).mid(hostFrom, 1), QStringList {hostScore});
        }
        QCOMPARE(game.browser.pageErrors(), QStringList());
    }

    // Chat both ways with Polish letters; text from the other side is shown as text.
    void chat()
    {
        WebGame game;
        PAGE_VERIFY(game.join());
        const QString fromPage = QStringLiteral("Zażółć gęślą jaźń <b>ĄĆĘŁŃÓŚŹŻ</b> 😀");
        PAGE_VERIFY(game.browser.type(QStringLiteral("#Edit1"), fromPage));
        PAGE_VERIFY(game.browser.click(QStringLiteral("#bSendText")));
        const QString pageLine = QStringLiteral("Gracz2: Zażółć gęślą jaźń <b>ĄĆĘŁŃÓŚŹŻ</b> ?");
        QTRY_COMPARE_WITH_TIMEOUT(lines(game.host->Memo2).last(), pageLine, kTimeout);
        QCOMPARE(game.pageLines(QStringLiteral("Memo2")), QStringList {pageLine});
        QCOMPARE(game.browser.evaluate(element(QStringLiteral("Edit1")) + QStringLiteral(".value")).toString(), QString());

        const QString fromHost = QStringLiteral("<i>ąćęłńóśźż</i> & 1$100000000");
        typeText(game.host->Edit1, fromHost);
        QTest::mouseClick(game.host->bSendText, Qt::LeftButton);
        PAGE_VERIFY(game.browser.waitFor(QStringLiteral("%1.children.length === 2").arg(element(QStringLiteral("Memo2")))));
        QCOMPARE(game.pageLines(QStringLiteral("Memo2")).last(), QStringLiteral("Gracz1: ") + fromHost);
        QCOMPARE(game.browser.evaluate(QStringLiteral("document.querySelector('#Memo2 b, #Memo2 i') === null")), QVariant(true));
        QCOMPARE(game.pageEnabledCells(), QStringLiteral("000000000"));
        QCOMPARE(game.browser.pageErrors(), QStringList());
    }

    void endings_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::addColumn<QStringList>("pageSays");
        QTest::newRow("host presses Przerwij")
            << Ending::HostStops << QStringList {QStringLiteral("Gospodarz zakończył grę."), kNotHosting};
        QTest::newRow("host closes its window")
            << Ending::HostClosesWindow << QStringList {QStringLiteral("Gospodarz zakończył grę."), kNotHosting};
        QTest::newRow("page presses Przerwij")
            << Ending::PageLeaves
            << QStringList {QStringLiteral("Rozłączyłes się! Gra przerwana!"), QStringLiteral("Podłanczanie..."), kNotHosting};
        QTest::newRow("connection lost for good")
            << Ending::ConnectionLost
            << QStringList {QStringLiteral("Połączenie przerwane — łączę ponownie..."),
                            QStringLiteral("Połączenie z gospodarzem zerwane — nie udało się wrócić do gry."), kNotHosting};
    }

    // Each way a game ends, as both sides see it: the page says what happened, locks, and
    // unless its player left, waits for the host by itself, trying quietly and not too often
    // while the port is closed; once the host hosts again the page joins by its next attempt.
    void endings()
    {
        QFETCH(Ending, ending);
        QFETCH(QStringList, pageSays);
        WebGame game(ending == Ending::ConnectionLost ? std::optional(300) : std::nullopt);
        Relay relay(game.webPort);
        PAGE_VERIFY(game.join(ending == Ending::ConnectionLost ? relay.port() : 0));
        QVERIFY(game.hostMoves(5));
        PAGE_VERIFY(game.pageCellOpens(1));
        // Checked while the page is served: the browser fetches the page's icon when it
        // pleases, and once hosting stops that fetch is refused.
        QCOMPARE(game.browser.pageErrors(), QStringList());
        const qsizetype from = game.pageLines(QStringLiteral("Memo1")).size();
        const quint16 gamePort = game.host->ServerSocket1->Port;

        switch (ending) {
        case Ending::HostStops:
            QTest::mouseClick(game.host->Button1, Qt::LeftButton);
            QCOMPARE(game.host->Button1->text(), QStringLiteral("Stwórz grę"));
            break;
        case Ending::HostClosesWindow:
            game.host->close();
            game.host.reset();
            break;
        case Ending::PageLeaves:
            PAGE_VERIFY(game.browser.click(QStringLiteral("#bConnect")));
            PAGE_VERIFY(game.pageLeft());
            QTRY_COMPARE_WITH_TIMEOUT(lines(game.host->Memo1).last(), QStringLiteral("Gracz się rozłączył! Gra przerwana!"),
                                      kTimeout);
            QCOMPARE(game.host->Button1->text(), QStringLiteral("Stwórz grę"));
            // Only its player's word brings a page that left back.
            PAGE_VERIFY(game.browser.click(QStringLiteral("#bConnect")));
            break;
        case Ending::ConnectionLost:
            relay.setRefusing(true);
            relay.reset();
            // The host gives the page's seat up and hosts on; its player stops hosting. The
            // page's own two minutes pass at once.
            QTRY_VERIFY_WITH_TIMEOUT(lines(game.host->Memo1).contains(QStringLiteral("Gracz się rozłączył! Gra przerwana!")),
                                     kTimeout);
            QCOMPARE(game.host->Button1->text(), QStringLiteral("Przerwij"));
            QTest::mouseClick(game.host->Button1, Qt::LeftButton);
            QCOMPARE(game.host->Button1->text(), QStringLiteral("Stwórz grę"));
            PAGE_VERIFY(game.browser.waitFor(QStringLiteral("%1.textContent.includes('łączę ponownie')")
                                                 .arg(element(QStringLiteral("Memo1")))));
            PAGE_VERIFY(game.browser.evaluate(QStringLiteral("const now = Date.now; Date.now = () => now() + 120000; true"))
                            .toBool());
            break;
        }

        PAGE_VERIFY(game.browser.waitFor(QStringLiteral("%1.textContent === %2")
                                             .arg(element(QStringLiteral("Turn")), Browser::quoted(kNotHosting))));
        QCOMPARE(game.pageLines(QStringLiteral("Memo1")).mid(from), pageSays);
        QCOMPARE(game.pageCaptions(), QStringLiteral("........."));
        QCOMPARE(game.pageEnabledCells(), QStringLiteral("000000000"));
        QCOMPARE(game.browser.evaluate(element(QStringLiteral("Edit1")) + QStringLiteral(".disabled")), QVariant(true));
        QCOMPARE(game.browser.evaluate(element(QStringLiteral("Mark")) + QStringLiteral(".hidden")), QVariant(true));
        QCOMPARE(game.browser.evaluate(element(QStringLiteral("bConnect")) + QStringLiteral(".textContent")),
                 QVariant(QStringLiteral("Przerwij")));
        // Two more attempts, each meeting a closed port, and nothing more said. The browser
        // reports a refused attempt in its own time, after the page may have written its line.
        QTRY_VERIFY_WITH_TIMEOUT(refusedAttempts(game.browser) >= 1, kTimeout);
        const qsizetype refused = refusedAttempts(game.browser);
        QElapsedTimer waited;
        waited.start();
        QTRY_VERIFY_WITH_TIMEOUT(refusedAttempts(game.browser) >= refused + 2, kTimeout);
        QVERIFY2(waited.elapsed() >= 1000, qPrintable(QString::number(waited.elapsed())));
        QCOMPARE(game.pageLines(QStringLiteral("Memo1")).mid(from), pageSays);

        if (ending == Ending::HostClosesWindow) {
            game.host = makeForm(gamePort);
            game.host->WebGuest1->Port = game.webPort;
        }
        const qsizetype refusedBeforeHosting = refusedAttempts(game.browser);
        QTest::mouseClick(game.host->Button1, Qt::LeftButton);
        relay.setRefusing(false);
        PAGE_VERIFY(game.pageJoined());
        // By its next attempt: besides, one in flight as the host began may have been refused,
        // and one refused just before may be reported only now, as the browser reports in its
        // own time.
        QCOMPARE_LE(refusedAttempts(game.browser), refusedBeforeHosting + 2);

        // A new game, with the window's own lines.
        QTRY_VERIFY_WITH_TIMEOUT(game.host->Edit1->isEnabled(), kTimeout);
        QCOMPARE(game.pageLines(QStringLiteral("Memo1")).last(3),
                 (QStringList {QStringLiteral("Połączony!"), QStringLiteral("Jestes Gracz2, Zaczynamy grę!"), kTheirTurn}));
        QCOMPARE(lines(game.host->Memo1).last(), kYourTurn);
        QCOMPARE(game.browser.evaluate(element(QStringLiteral("Mark")) + QStringLiteral(".textContent")),
                 QVariant(QStringLiteral("Grasz: O")));
        QVERIFY(game.hostMoves(1));
        PAGE_VERIFY(game.browser.waitFor(element(QStringLiteral("b1")) + QStringLiteral(".textContent === 'X'")));
        const QStringList errors =
            game.browser.pageErrors().filter(QRegularExpression(QStringLiteral("^(?!.*ERR_CONNECTION_REFUSED)")));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
        QCOMPARE(game.boxes.boxes().size(), 0);
    }

    void taken_data()
    {
        QTest::addColumn<bool>("pagePlays");
        QTest::newRow("a guest copy plays") << false;
        QTest::newRow("another page plays") << true;
    }

    // While another guest plays, a page is turned away and says only that; the game goes on.
    void taken()
    {
        QFETCH(bool, pagePlays);
        WebGame game;
        std::unique_ptr<TForm1> guest;
        Browser player;
        if (pagePlays) {
            PAGE_VERIFY(game.joinFrom(player));
        } else {
            guest = makeForm(game.host->ServerSocket1->Port);
            QTest::mouseClick(guest->bConnect, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(game.host->Edit1->isEnabled(), kTimeout);
        }
        const QStringList hostSaid = lines(game.host->Memo1);
        PAGE_VERIFY(game.browser.setViewport(360, 640));
        // From another address, as another phone: the host bounds the connections from one.
        PAGE_VERIFY(game.browser.open(QUrl(QStringLiteral("http://[::1]:%1/").arg(game.webPort))));
        PAGE_VERIFY(game.pageLeft());
        QCOMPARE(game.pageLines(QStringLiteral("Memo1")),
                 (QStringList {QStringLiteral("Witamy w grze Zenkaro!"), QStringLiteral("Podłanczanie..."),
                               QStringLiteral("Gra jest zajęta: ten komputer gra już z kimś innym. "
                                              "Spróbuj później: „Podłącz się do gry”.")}));
        QCOMPARE(game.pageEnabledCells(), QStringLiteral("000000000"));
        QCOMPARE(game.browser.evaluate(element(QStringLiteral("Mark")) + QStringLiteral(".hidden")), QVariant(true));
        QCOMPARE(game.browser.pageErrors(), QStringList());

        QVERIFY(game.hostMoves(5));
        if (pagePlays) {
            PAGE_VERIFY(player.waitFor(element(QStringLiteral("b5")) + QStringLiteral(".textContent === 'X'")));
            QCOMPARE(pageLinesOf(player, QStringLiteral("Memo1")).last(), kYourTurn);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("....X...."), kTimeout);
        }
        QCOMPARE(lines(game.host->Memo1).mid(hostSaid.size()), QStringList {kTheirTurn});
        QVERIFY(game.host->Edit1->isEnabled());
    }

    void pageComesBack_data()
    {
        QTest::addColumn<Gone>("gone");
        QTest::addColumn<int>("times");
        QTest::addColumn<bool>("oldEndLate");
        QTest::newRow("connection reset") << Gone::ConnectionReset << 1 << false;
        QTest::newRow("page reloaded") << Gone::Reloaded << 1 << false;
        QTest::newRow("tab closed, link opened in a new tab") << Gone::TabClosed << 1 << false;
        QTest::newRow("dropped twice in a row") << Gone::ConnectionReset << 2 << false;
        QTest::newRow("page reloaded, the old page's end after the claim") << Gone::Reloaded << 1 << true;
        QTest::newRow("tab closed and reopened, the old page's end after the claim") << Gone::TabClosed << 1 << true;
        QTest::newRow("dropped twice in a row, each old end after the claim") << Gone::ConnectionReset << 2 << true;
    }

    // A page whose connection breaks, that is reloaded, or whose tab is closed and its link
    // opened again in a new tab of the same browser, comes back to the same game by itself,
    // whether the host hears of the old connection's end before the new page claims its seat
    // or only after (the old connection held up on its way, the claim turned away as busy
    // meanwhile): the board and the turn as they were, a chat line typed on either side in
    // the gap delivered once, "Połączenie wznowione!" on both, and the game goes on, past the
    // time a claim has to prove itself, and comes back from a later drop too. What the tab
    // kept for its return is no longer in the browser once it is taken up.
    void pageComesBack()
    {
        QFETCH(Gone, gone);
        QFETCH(int, times);
        QFETCH(bool, oldEndLate);
        // A held-up end is not to be judged by the silence of the connection meanwhile.
        WebGame game(std::nullopt, oldEndLate ? std::optional(10 * kTimeout) : std::nullopt);
        Relay relay(game.webPort);
        PAGE_VERIFY(game.keepSaid());
        PAGE_VERIFY(game.countTurnedAway());
        PAGE_VERIFY(game.join(relay.port()));
        PAGE_VERIFY(game.hostMoves(5));
        PAGE_VERIFY(game.pageMoves(1));
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.host), QStringLiteral("O...X...."), kTimeout);
        const QString waits = QStringLiteral("Gracz2 stracił połączenie — czekam na jego powrót (do 2 min)...");
        const QString gapLine = QStringLiteral("Połączenie przerwane — łączę ponownie...");
        const QString resumed = QStringLiteral("Połączenie wznowione!");
        const auto hostSays = [&](const QString &line) { return lines(game.host->Memo1).count(line); };
        const auto pageSays = [&](const QString &line) { return game.pageLines(QStringLiteral("Memo1")).count(line); };

        for (int time = 1; time <= times; ++time) {
            const int turnedAway =
                gone == Gone::ConnectionReset ? game.browser.evaluate(QStringLiteral("window.zkTurnedAway.length")).toInt() : 0;
            // A new tab loads the page afresh, which a refusing relay would turn away.
            if (oldEndLate)
                relay.setStalling(true);
            else if (gone != Gone::TabClosed)
                relay.setRefusing(true);
            switch (gone) {
            case Gone::ConnectionReset:
                relay.reset();
                break;
            case Gone::Reloaded:
                PAGE_VERIFY(game.browser.evaluate(QStringLiteral("location.reload(), true")).toBool());
                break;
            case Gone::TabClosed:
                PAGE_VERIFY(game.browser.replaceTab());
                PAGE_VERIFY(game.keepSaid());
                PAGE_VERIFY(game.countTurnedAway());
                break;
            }
            if (!oldEndLate)
                QTRY_COMPARE_WITH_TIMEOUT(hostSays(waits), time, kTimeout);
            game.host->Edit1->setText(QStringLiteral("Jesteś?"));
            QTest::mouseClick(game.host->bSendText, Qt::LeftButton);
            if (gone == Gone::TabClosed)
                PAGE_VERIFY(game.browser.open(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(relay.port()))));
            PAGE_VERIFY(game.browser.waitFor(QStringLiteral("Array.from(%1.children).filter((line) => line.textContent === %2).length === %3")
                                                 .arg(element(QStringLiteral("Memo1")), Browser::quoted(gapLine))
                                                 .arg(time)));
            QCOMPARE(game.browser.evaluate(kNothingStored), QVariant(true));
            PAGE_VERIFY(game.browser.type(QStringLiteral("#Edit1"), QStringLiteral("Już wracam")));
            PAGE_VERIFY(game.browser.click(QStringLiteral("#bSendText")));
            if (oldEndLate) {
                // The host hears the claim first, and turns it away while the seat's player is
                // still heard from: only the host closes a claim meanwhile. The relay passes
                // its close on as a reset, and the browser sees no code.
                PAGE_VERIFY(game.browser.waitFor(QStringLiteral("window.zkTurnedAway.length > %1").arg(turnedAway)));
                QCOMPARE(hostSays(waits), time - 1);
                relay.setStalling(false);
            } else {
                relay.setRefusing(false);
            }

            QTRY_COMPARE_WITH_TIMEOUT(hostSays(resumed), time, kTimeout);
            PAGE_VERIFY(game.browser.waitFor(QStringLiteral("Array.from(%1.children).filter((line) => line.textContent === %2).length === %3")
                                                 .arg(element(QStringLiteral("Memo1")), Browser::quoted(resumed))
                                                 .arg(time)));
            QCOMPARE(hostSays(waits), time);
            QTRY_COMPARE_WITH_TIMEOUT(lines(game.host->Memo2).filter(QStringLiteral("Gracz2:")),
                                      QStringList(time, QStringLiteral("Gracz2: Już wracam")), kTimeout);
            PAGE_VERIFY(game.browser.waitFor(QStringLiteral("%1.children.length === %2").arg(element(QStringLiteral("Memo2"))).arg(2 * time)));
            QCOMPARE(game.pageLines(QStringLiteral("Memo2")).filter(QStringLiteral("Gracz1:")),
                     QStringList(time, QStringLiteral("Gracz1: Jesteś?")));
            // The page says the drop and, coming back, whose turn it is, once for each drop
            // its document saw.
            const int seen = gone == Gone::ConnectionReset ? time : 1;
            QStringList spoken;
            for (int n = 0; n < seen; ++n)
                spoken << gapLine << QStringLiteral("Połączenie wznowione! Trwa Tura Przeciwnika...");
            QCOMPARE(game.said().filter(QStringLiteral("Połączenie")), spoken);
            QCOMPARE(game.pageCaptions(), QStringLiteral("O...X...."));
            QCOMPARE(game.pageEnabledCells(), QStringLiteral("000000000"));
            QCOMPARE(pageSays(resumed), time);
        }
        QElapsedTimer back;
        back.start();
        PAGE_VERIFY(game.hostMoves(9));
        PAGE_VERIFY(game.pageMoves(2));
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.host), QStringLiteral("OO..X...X"), kTimeout);

        // The host gives a claim its own time to prove itself in, counted from before the
        // return: what the claim became plays on once that time is over, and a later drop of
        // it comes back too.
        QTRY_VERIFY_WITH_TIMEOUT(back.hasExpired(HostResume::kProofMilliseconds + kQuiet), kTimeout);
        PAGE_VERIFY(game.hostMoves(3));
        PAGE_VERIFY(game.pageCellOpens(7));
        QCOMPARE(hostSays(waits), times);
        QCOMPARE(pageSays(gapLine), times);
        relay.setRefusing(true);
        relay.reset();
        QTRY_COMPARE_WITH_TIMEOUT(hostSays(waits), times + 1, kTimeout);
        relay.setRefusing(false);
        QTRY_COMPARE_WITH_TIMEOUT(hostSays(resumed), times + 1, kTimeout);
        PAGE_VERIFY(game.pageMoves(7));
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.host), QStringLiteral("OOX.X.O.X"), kTimeout);
        QCOMPARE(pageSays(resumed), times + 1);
        QCOMPARE(game.pageCaptions(), QStringLiteral("OOX.X.O.X"));
        QVERIFY(game.boxes.boxes().isEmpty());
        // The attempts made while nothing listened are all the browser complained of.
        const QStringList errors = game.browser.pageErrors().filter(QRegularExpression(QStringLiteral("^(?!.*ERR_CONNECTION_REFUSED)")));
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    }

    void returnUnheard_data()
    {
        QTest::addColumn<bool>("reloaded");
        QTest::newRow("connection lost") << false;
        QTest::newRow("page reloaded") << true;
    }

    // The page's connection is lost, or the page reloaded, just as the host takes it back:
    // the host goes on with the next secret, the page never heard so and still has the one
    // before, which the host takes too. The page comes back by its next claim.
    void returnUnheard()
    {
        QFETCH(bool, reloaded);
        WebGame game;
        Relay relay(game.webPort);
        // The first "taken" the tab receives goes unheard: the connection closes as it
        // arrives, abnormally as a lost one does, or the page is reloaded.
        PAGE_VERIFY(game.browser.beforeEachDocument(QStringLiteral(R"(
            window.WebSocket = class extends WebSocket {
                constructor(...args) {
                    super(...args);
                    this.addEventListener('message', (event) => {
                        if (sessionStorage.getItem('zkUnheard') || !String(event.data).startsWith('0$taken '))
                            return;
                        sessionStorage.setItem('zkUnheard', '1');
                        event.stopImmediatePropagation();
                        %1;
                    });
                }
            };)").arg(reloaded ? QStringLiteral("location.reload()") : QStringLiteral("this.close(3000)"))));
        PAGE_VERIFY(game.join(relay.port()));
        PAGE_VERIFY(game.hostMoves(5));
        PAGE_VERIFY(game.pageCellOpens(1));
        const QString waits = QStringLiteral("Gracz2 stracił połączenie — czekam na jego powrót (do 2 min)...");
        const QString resumed = QStringLiteral("Połączenie wznowione!");
        relay.reset();

        QTRY_COMPARE_WITH_TIMEOUT(lines(game.host->Memo1).count(resumed), 2, kTimeout);
        QCOMPARE(lines(game.host->Memo1).count(waits), 2);
        PAGE_VERIFY(game.browser.waitFor(QStringLiteral("%1.textContent.includes(%2)").arg(element(QStringLiteral("Memo1")), Browser::quoted(resumed))));
        QCOMPARE(game.browser.evaluate(QStringLiteral("sessionStorage.getItem('zkUnheard')")), QVariant(QStringLiteral("1")));
        QCOMPARE(game.pageCaptions(), QStringLiteral("....X...."));
        PAGE_VERIFY(game.pageMoves(1));
        QTRY_COMPARE_WITH_TIMEOUT(captions(*game.host), QStringLiteral("O...X...."), kTimeout);
        QCOMPARE(game.pageLines(QStringLiteral("Memo1")).count(resumed), 1);
        QCOMPARE(game.browser.evaluate(kNothingStored), QVariant(true));
        QVERIFY(game.boxes.boxes().isEmpty());
    }

    // A tab closed for longer than the host's hold left an entry that no longer leads back:
    // a new tab removes it unused and joins as a page that never played, here turned away
    // while the host still holds the seat.
    void staleReturnIgnored()
    {
        WebGame game;
        PAGE_VERIFY(game.join());
        PAGE_VERIFY(game.hostMoves(5));
        PAGE_VERIFY(game.pageCellOpens(1));
        PAGE_VERIFY(game.browser.replaceTab());
        QTRY_VERIFY_WITH_TIMEOUT(lines(game.host->Memo1).filter(QStringLiteral("stracił połączenie")).size() == 1, kTimeout);
        // Before the page's own script, the entry is made as old as the hold.
        PAGE_VERIFY(game.browser.beforeEachDocument(QStringLiteral(R"(
            const entry = JSON.parse(%1);
            window.zkAged = entry !== null;
            if (window.zkAged) {
                entry.since -= 120000;
                localStorage.setItem('zenkaro-game', JSON.stringify(entry));
            })").arg(kStoredEntry)));

        PAGE_VERIFY(game.browser.open(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(game.webPort))));
        PAGE_VERIFY(game.pageLeft());
        QCOMPARE(game.browser.evaluate(QStringLiteral("window.zkAged")), QVariant(true));
        QCOMPARE(game.pageLines(QStringLiteral("Memo1")),
                 (QStringList {QStringLiteral("Witamy w grze Zenkaro!"), QStringLiteral("Podłanczanie..."),
                               QStringLiteral("Gra jest zajęta: ten komputer gra już z kimś innym. "
                                              "Spróbuj później: „Podłącz się do gry”.")}));
        QCOMPARE(game.pageCaptions(), QStringLiteral("........."));
        QCOMPARE(game.browser.evaluate(kNothingStored), QVariant(true));
        QVERIFY(!lines(game.host->Memo1).contains(QStringLiteral("Połączenie wznowione!")));
        QCOMPARE(game.browser.pageErrors(), QStringList());
    }

    void layout_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("phone") << 360 << 640;
        QTest::newRow("desktop") << 1280 << 800;
    }

    // Without scrolling, the board, whose turn it is, the player's mark, the chat field with
    // its button and the newest chat line are all in sight, nothing sticks out sideways, the
    // cells are large enough for a finger, and the result leaves the board in sight.
    void layout()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        WebGame game;
        PAGE_VERIFY(game.join());
        PAGE_VERIFY(game.browser.setViewport(width, height));
        PAGE_VERIFY(game.play({5, 1, 9}));
        for (int n = 1; n <= 6; ++n) {
            typeText(game.host->Edit1, QStringLiteral("Linia %1").arg(n));
            QTest::mouseClick(game.host->bSendText, Qt::LeftButton);
        }
        PAGE_VERIFY(game.browser.waitFor(QStringLiteral("%1.children.length === 6").arg(element(QStringLiteral("Memo2")))));
        PAGE_VERIFY(game.browser.type(QStringLiteral("#Edit1"), QStringLiteral("Dobry ruch!")));
        PAGE_VERIFY(game.browser.click(QStringLiteral("#bSendText")));
        PAGE_VERIFY(game.pageCellOpens(3));

        const QString notInSight = QStringLiteral(R"((() => {
            const inSight = (e, box = e.getBoundingClientRect()) => box.width > 0 && box.height > 0 && box.left >= 0
                && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
            const chat = document.getElementById('Memo2').getBoundingClientRect();
            const newest = document.getElementById('Memo2').lastElementChild.getBoundingClientRect();
            const chatLine = inSight(null, newest) && newest.top >= chat.top && newest.bottom <= chat.bottom;
            return ['Panel1', 'Turn', 'Mark', 'Edit1', 'bSendText']
                .filter((id) => !inSight(document.getElementById(id)))
                .concat(chatLine ? [] : ['newest chat line'], scrollY === 0 ? [] : ['scrolled']);
        })())");
        QTRY_COMPARE_WITH_TIMEOUT(game.browser.evaluate(notInSight).toStringList(), QStringList(), kTimeout);
        QCOMPARE(game.browser.evaluate(element(QStringLiteral("Turn")) + QStringLiteral(".textContent")), QVariant(kYourTurn));
        QCOMPARE(game.browser.evaluate(element(QStringLiteral("Mark")) + QStringLiteral(".textContent")),
                 QVariant(QStringLiteral("Grasz: O")));
        QCOMPARE(game.browser.evaluate(element(QStringLiteral("Memo2")) + QStringLiteral(".lastElementChild.textContent")),
                 QVariant(QStringLiteral("Gracz2: Dobry ruch!")));

        QCOMPARE(game.browser.evaluate(QStringLiteral("document.documentElement.scrollWidth <= innerWidth")), QVariant(true));
        const QVariant outside = game.browser.evaluate(QStringLiteral(R"(
            Array.from(document.querySelectorAll('button:not([hidden]), input, [role=log]'))
                .filter((e) => e.closest('dialog') === null)
                .filter((e) => {
                    const box = e.getBoundingClientRect();
                    return box.left < 0 || box.right > innerWidth || box.top + scrollY < 0 || box.width === 0;
                })
                .map((e) => e.id))"));
        QCOMPARE(outside.toStringList(), QStringList());
        const QVariant small = game.browser.evaluate(QStringLiteral(R"(
            Array.from(document.querySelectorAll('#Panel1 button'))
                .filter((e) => e.getBoundingClientRect().width < 48 || e.getBoundingClientRect().height < 48)
                .map((e) => e.id))"));
        QCOMPARE(small.toStringList(), QStringList());
        QCOMPARE(game.browser.evaluate(QStringLiteral("['b5', 'b1', 'b3'].map((id) => "
                                                      "document.getElementById(id).getAttribute('aria-label'))"))
                     .toStringList(),
                 (QStringList {QStringLiteral("Pole środek: X"), QStringLiteral("Pole lewy górny róg: O"),
                               QStringLiteral("Pole prawy górny róg: puste")}));
        QCOMPARE(game.browser.evaluate(QStringLiteral("['Memo1', 'Memo2'].map((id) => ['role', 'aria-live', 'aria-label']"
                                                      ".map((name) => document.getElementById(id).getAttribute(name)).join(' '))"))
                     .toStringList(),
                 (QStringList {QStringLiteral("log off Dziennik gry"), QStringLiteral("log polite Rozmowy")}));
        QCOMPARE(game.browser.evaluate(QStringLiteral("fetch('/icon.svg').then((answer) => answer.ok && "
                                                      "answer.headers.get('content-type').startsWith('image/svg+xml'))")),
                 QVariant(true));

        const QString screenshot = qEnvironmentVariable("ZENKARO_SCREENSHOT");
        if (!screenshot.isEmpty() && width == 360)
            PAGE_VERIFY(game.browser.screenshot(screenshot));

        // The page wins with its top row: its dialog stays clear of the board.
        PAGE_VERIFY(game.pageMoves(3));
        QVERIFY(game.hostMoves(7));
        PAGE_VERIFY(game.pageMoves(2));
        PAGE_VERIFY(game.browser.waitFor(element(QStringLiteral("Notice")) + QStringLiteral(".open")));
        QCOMPARE(game.browser.evaluate(QStringLiteral(R"((() => {
            const board = document.getElementById('Panel1').getBoundingClientRect();
            const box = document.getElementById('Notice').getBoundingClientRect();
            const apart = box.top >= board.bottom || box.bottom <= board.top || box.left >= board.right
                || box.right <= board.left;
            return apart && box.top >= 0 && box.bottom <= innerHeight;
        })())")),
                 QVariant(true));
        QCOMPARE(game.pageCaptions(), QStringLiteral("OOO.X.X.X"));
        QCOMPARE(game.dismissPageDialog(), QStringLiteral("Wygrałes!!!"));
        QCOMPARE(game.browser.pageErrors(), QStringList());
    }

    void spoken_data()
    {
        QTest::addColumn<QList<int>>("moves");
        QTest::addColumn<QStringList>("said");
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QString>("focusAfterDialog");
        QTest::addColumn<QStringList>("nextGameSaid");
        const QString start = QStringLiteral("Połączony! Jestes Gracz2, Zaczynamy grę! Grasz: O. Trwa Tura Przeciwnika...");
        const QString offered = QStringLiteral("Możesz zacząć rewanż: przycisk Rewanż.");
        QTest::newRow("page loses, starts the next game")
            << QList<int> {1, 4, 2, 5, 3}
            << QStringList {QStringLiteral("Podłanczanie..."), start,
                            QStringLiteral("Przeciwnik: X, lewy górny róg. Trwa Twoja Tura..."),
                            QStringLiteral("Ty: O, lewa strona, środek. Trwa Tura Przeciwnika..."),
                            QStringLiteral("Przeciwnik: X, góra, środek. Trwa Twoja Tura..."),
                            QStringLiteral("Ty: O, środek. Trwa Tura Przeciwnika...")}
            << QStringLiteral("alertdialog|Zenkaro|Przegrałes!!! Wynik: wygrane 0, przegrane 1, remisy 0|focusable,modal")
            << QStringLiteral("button|Rewanż||focusable,focused")
            << QStringList {offered, QStringLiteral("Nowa gra! Wynik: wygrane 0, przegrane 1, remisy 0 Trwa Twoja Tura...")};
        QTest::newRow("page wins, the host starts the next game")
            << QList<int> {1, 5, 2, 3, 9, 7}
            << QStringList {QStringLiteral("Podłanczanie..."), start,
                            QStringLiteral("Przeciwnik: X, lewy górny róg. Trwa Twoja Tura..."),
                            QStringLiteral("Ty: O, środek. Trwa Tura Przeciwnika..."),
                            QStringLiteral("Przeciwnik: X, góra, środek. Trwa Twoja Tura..."),
                            QStringLiteral("Ty: O, prawy górny róg. Trwa Tura Przeciwnika..."),
                            QStringLiteral("Przeciwnik: X, prawy dolny róg. Trwa Twoja Tura...")}
            << QStringLiteral("alertdialog|Zenkaro|Wygrałes!!! Wynik: wygrane 1, przegrane 0, remisy 0|focusable,modal")
            << QStringLiteral("button|Pole lewy dolny róg: puste||disabled,focusable,focused")
            << QStringList {QStringLiteral("Nowa gra! Wynik: wygrane 1, przegrane 0, remisy 0"),
                            QStringLiteral("Przeciwnik: X, środek. Trwa Twoja Tura...")};
    }

    // A game played from the keyboard alone, as a blind player hears it: the start with the
    // mark, each move with its cell, the result with the score in the dialog, the focus kept
    // on the board after each move and after the dialog, "Rewanż" offered and focused,
    // pressed with Enter, and the next game with the score.
    void spoken()
    {
        QFETCH(QList<int>, moves);
        QFETCH(QStringList, said);
        QFETCH(QString, dialog);
        QFETCH(QString, focusAfterDialog);
        QFETCH(QStringList, nextGameSaid);
        WebGame game;
        PAGE_VERIFY(game.keepSaid());
        PAGE_VERIFY(game.join());
        PAGE_VERIFY(game.browser.press(QStringLiteral("Tab")));
        QCOMPARE(game.focusedCell(), 1);
        for (qsizetype i = 0; i < moves.size(); ++i) {
            if (i % 2 == 0) {
                QVERIFY(game.hostMoves(moves[i]));
            } else {
                PAGE_VERIFY(game.pageMovesByKeys(moves[i]));
                if (i + 1 < moves.size())
                    QCOMPARE(game.focusedCell(), moves[i]);
            }
        }
        PAGE_VERIFY(game.browser.waitFor(element(QStringLiteral("Notice")) + QStringLiteral(".open")));
        QVERIFY(game.saysInOrder(said));
        QCOMPARE(game.browser.accessible(QStringLiteral("#Notice")), dialog);
        QCOMPARE(game.browser.accessible(QStringLiteral("#NoticeOk")), QStringLiteral("button|OK||focusable,focused"));
        PAGE_VERIFY(game.browser.press(QStringLiteral("Enter")));
        PAGE_VERIFY(game.browser.waitFor(QStringLiteral("!%1.open").arg(element(QStringLiteral("Notice")))));
        QTRY_VERIFY_WITH_TIMEOUT(!game.boxes.texts().isEmpty(), kTimeout);
        if (moves.size() % 2 == 1)
            PAGE_VERIFY(game.browser.waitFor(QStringLiteral("!%1.hidden").arg(element(QStringLiteral("Button1")))));
        QCOMPARE(game.browser.accessible(QStringLiteral(":focus")), focusAfterDialog);

        if (moves.size() % 2 == 1) {
            PAGE_VERIFY(game.browser.press(QStringLiteral("Enter")));
            QCOMPARE(game.focusedCell(), moves[moves.size() - 2]);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(game.host->bConnect->text(), QStringLiteral("Rewanż"), kTimeout);
            QTest::mouseClick(game.host->bConnect, Qt::LeftButton);
            QVERIFY(game.hostMoves(5));
        }
        QVERIFY(game.saysInOrder(said + nextGameSaid));
        QCOMPARE(game.browser.pageErrors(), QStringList());
    }

    // The status log is read when the player goes to it, not spoken line by line: what
    // happens is said through one live region, which the accessibility tree gives as one.
    void saidThroughOneRegion()
    {
        WebGame game;
        PAGE_VERIFY(game.join());
        QCOMPARE(game.browser.accessible(QStringLiteral("#Said")), QStringLiteral("generic|||live=polite"));
        QCOMPARE(game.browser.accessible(QStringLiteral("#Memo1")), QStringLiteral("log|Dziennik gry||focusable"));
        QCOMPARE(game.browser.accessible(QStringLiteral("#Memo2")), QStringLiteral("log|Rozmowy||focusable,live=polite"));
    }

    void boardKeys_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("to");
        QTest::newRow("right onto a taken cell") << 4 << QStringLiteral("ArrowRight") << 0 << 5;
        QTest::newRow("down onto a taken cell") << 2 << QStringLiteral("ArrowDown") << 0 << 5;
        QTest::newRow("on from a taken cell") << 5 << QStringLiteral("ArrowDown") << 0 << 8;
        QTest::newRow("up at the edge stays") << 2 << QStringLiteral("ArrowUp") << 0 << 2;
        QTest::newRow("left at the edge stays") << 4 << QStringLiteral("ArrowLeft") << 0 << 4;
        QTest::newRow("Home to the row's start") << 6 << QStringLiteral("Home") << 0 << 4;
        QTest::newRow("End to the row's end") << 7 << QStringLiteral("End") << 0 << 9;
        QTest::newRow("Ctrl+Home to the first cell") << 9 << QStringLiteral("Home") << 2 << 1;
        QTest::newRow("Ctrl+End to the last cell") << 1 << QStringLiteral("End") << 2 << 9;
    }

    // The board is a grid: the arrow keys, Home and End move between its cells, a taken
    // cell is reached too and read as unavailable, and the cell reached is the board's one
    // stop of Tab.
    void boardKeys()
    {
        QFETCH(int, from);
        QFETCH(QString, key);
        QFETCH(int, modifiers);
        QFETCH(int, to);
        WebGame game;
        PAGE_VERIFY(game.join());
        QVERIFY(game.hostMoves(5));
        PAGE_VERIFY(game.pageCellOpens(1));
        PAGE_VERIFY(game.browser.evaluate(QStringLiteral("%1.focus(), true").arg(element(QStringLiteral("b%1").arg(from)))).toBool());
        PAGE_VERIFY(game.browser.press(key, modifiers));
        QCOMPARE(game.focusedCell(), to);
        QCOMPARE(game.browser.accessible(QStringLiteral(":focus")),
                 to == 5 ? QStringLiteral("button|Pole środek: X||disabled,focusable,focused")
                         : QStringLiteral("button|Pole %1: puste||focusable,focused").arg(QStringList {
                               QStringLiteral("lewy górny róg"), QStringLiteral("góra, środek"), QStringLiteral("prawy górny róg"),
                               QStringLiteral("lewa strona, środek"), QString(), QStringLiteral("prawa strona, środek"),
                               QStringLiteral("lewy dolny róg"), QStringLiteral("dół, środek"), QStringLiteral("prawy dolny róg")}[to - 1]));
        QCOMPARE(game.pageCells(QStringLiteral("String(c.tabIndex + 1)")), QStringLiteral("000000000").replace(to - 1, 1, u'1'));
        QCOMPARE(game.browser.accessible(QStringLiteral("#Panel1")), QStringLiteral("grid|Plansza||"));
        // Enter on a taken cell plays nothing.
        if (to == 5) {
            PAGE_VERIFY(game.browser.press(QStringLiteral("Enter")));
            QCOMPARE(game.pageCaptions(), QStringLiteral("....X...."));
            QCOMPARE(game.pageEnabledCells(), QStringLiteral("111101111"));
        }
    }

    // One Tab reaches the board, at the cell last reached, and the next leaves it; the board
    // stays in the order of Tab while the page waits for the host's move.
    void boardIsOneTabStop()
    {
        WebGame game;
        PAGE_VERIFY(game.join());
        QCOMPARE(game.pageEnabledCells(), QStringLiteral("000000000"));
        PAGE_VERIFY(game.browser.press(QStringLiteral("Tab")));
        QCOMPARE(game.focusedCell(), 1);
        QCOMPARE(game.browser.accessible(QStringLiteral(":focus")),
                 QStringLiteral("button|Pole lewy górny róg: puste||disabled,focusable,focused"));
        PAGE_VERIFY(game.browser.press(QStringLiteral("ArrowRight")));
        QCOMPARE(game.focusedCell(), 2);
        PAGE_VERIFY(game.browser.press(QStringLiteral("Tab")));
        QCOMPARE(game.browser.evaluate(QStringLiteral("document.activeElement.id")), QVariant(QStringLiteral("bConnect")));
        PAGE_VERIFY(game.browser.press(QStringLiteral("Tab"), 8));
        QCOMPARE(game.focusedCell(), 2);
        PAGE_VERIFY(game.browser.press(QStringLiteral("Tab"), 8));
        QVERIFY(game.focusedCell() == 0);
    }

    // Enter in the chat field sends, as a phone keyboard's Send key does; the field keeps the
    // focus for the next line.
    void chatSentByEnter()
    {
        WebGame game;
        PAGE_VERIFY(game.join());
        PAGE_VERIFY(game.browser.type(QStringLiteral("#Edit1"), QStringLiteral("Cześć, gramy?")));
        PAGE_VERIFY(game.browser.press(QStringLiteral("Enter")));
        QTRY_COMPARE_WITH_TIMEOUT(lines(game.host->Memo2).value(0), QStringLiteral("Gracz2: Cześć, gramy?"), kTimeout);
        QCOMPARE(game.pageLines(QStringLiteral("Memo2")), QStringList {QStringLiteral("Gracz2: Cześć, gramy?")});
        QCOMPARE(game.browser.evaluate(element(QStringLiteral("Edit1")) + QStringLiteral(".value")), QVariant(QString()));
        QCOMPARE(game.browser.evaluate(QStringLiteral("document.activeElement.id")), QVariant(QStringLiteral("Edit1")));
        PAGE_VERIFY(game.browser.press(QStringLiteral("Enter")));
        QTest::qWait(kQuiet);
        QCOMPARE(lines(game.host->Memo2).size(), 1);
    }

    // WCAG 2.2 AA in the middle of a game with both marks, open and taken cells and chat:
    // text against its background at 4.5:1 (3:1 when large), the edges of the cells and the
    // field and each control's focus outline, reached by Tab, at 3:1, and an open cell told
    // from a locked one by the form of its edge, not its colour alone.
    void contrast()
    {
        WebGame game;
        PAGE_VERIFY(game.join());
        PAGE_VERIFY(game.play({5, 1}));
        QVERIFY(game.hostMoves(9));
        PAGE_VERIFY(game.pageCellOpens(3));
        typeText(game.host->Edit1, QStringLiteral("Dobry ruch!"));
        QTest::mouseClick(game.host->bSendText, Qt::LeftButton);
        PAGE_VERIFY(game.browser.waitFor(QStringLiteral("%1.children.length === 1").arg(element(QStringLiteral("Memo2")))));
        PAGE_VERIFY(game.browser.evaluate(kContrastScript).toBool());

        QCOMPARE(game.browser.evaluate(QStringLiteral(R"(
            Array.from(document.querySelectorAll('body *'))
                .filter((e) => Array.from(e.childNodes).some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim()))
                .filter((e) => e.getClientRects().length > 0 && !e.closest('.unseen, dialog, :disabled'))
                .map((e) => {
                    const style = getComputedStyle(e);
                    const size = parseFloat(style.fontSize);
                    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
                    const ratio = zk.ratio(zk.rgb(style.color), zk.background(e));
                    return ratio >= (large ? 3 : 4.5) ? '' : `${e.id || e.tagName} ${ratio.toFixed(2)}`;
                })
                .filter((failure) => failure))")).toStringList(), QStringList());
        QCOMPARE(game.browser.evaluate(QStringLiteral(R"(
            ['#b1', '#b3', '#Edit1'].map((selector) => {
                const e = document.querySelector(selector);
                const ratio = zk.ratio(zk.rgb(getComputedStyle(e).borderTopColor), zk.background(e.parentElement));
                return ratio >= 3 ? '' : `${selector} ${ratio.toFixed(2)}`;
            }).filter((failure) => failure))")).toStringList(), QStringList());
        QCOMPARE(game.browser.evaluate(QStringLiteral(R"((() => {
            const open = getComputedStyle(document.getElementById('b3'));
            const locked = getComputedStyle(document.getElementById('b1'));
            return open.borderTopStyle !== locked.borderTopStyle && open.borderTopWidth !== locked.borderTopWidth;
        })())")), QVariant(true));

        QStringList reached;
        QStringList failures;
        for (int n = 0; n < 12; ++n) {
            PAGE_VERIFY(game.browser.press(QStringLiteral("Tab")));
            const QStringList focus = game.browser.evaluate(QStringLiteral(R"((() => {
                const e = document.activeElement;
                const style = getComputedStyle(e);
                const ratio = zk.ratio(zk.rgb(style.outlineColor), zk.background(e.parentElement));
                const shown = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2 && ratio >= 3;
                return [e.id, shown ? '' : `${e.id} ${style.outlineStyle} ${style.outlineWidth} ${ratio.toFixed(2)}`];
            })())")).toStringList();
            QCOMPARE(focus.size(), 2);
            // Between the last control and the first, Tab goes through the document itself.
            if (focus[0].isEmpty())
                continue;
            if (reached.contains(focus[0]))
                break;
            reached.append(focus[0]);
            if (!focus[1].isEmpty())
                failures.append(focus[1]);
        }
        // From the cell the page played last, which the board's stop of Tab is at.
        QCOMPARE(reached, (QStringList {QStringLiteral("bConnect"), QStringLiteral("Memo2"), QStringLiteral("Edit1"),
                                        QStringLiteral("bSendText"), QStringLiteral("Memo1"), QStringLiteral("b1")}));
        QCOMPARE(failures, QStringList());
    }

    // A phone of 360 CSS pixels zoomed to 200 %: 180 pixels wide. Nothing is cut or sticks
    // out sideways, the board stays in its card with cells for a finger, the chat field keeps
    // room to type, and the result's dialog fits.
    void zoomed()
    {
        WebGame game;
        PAGE_VERIFY(game.join());
        PAGE_VERIFY(game.browser.setViewport(180, 320));
        PAGE_VERIFY(game.play({5, 1, 9}));
        PAGE_VERIFY(game.browser.type(QStringLiteral("#Edit1"), QStringLiteral("Dobry ruch!")));
        PAGE_VERIFY(game.browser.click(QStringLiteral("#bSendText")));
        PAGE_VERIFY(game.pageCellOpens(3));
        const QString outside = QStringLiteral(R"(
            Array.from(document.querySelectorAll('body *'))
                .filter((e) => e.getClientRects().length > 0 && !e.closest('.unseen') && e.closest('dialog') === %1)
                .filter((e) => {
                    const box = e.getBoundingClientRect();
                    const card = (e.parentElement.closest('section, dialog') || document.body).getBoundingClientRect();
                    const cut = ['BUTTON', 'INPUT', 'P', 'H1', 'H2'].includes(e.tagName) && e.scrollWidth > e.clientWidth + 1;
                    return box.left < 0 || box.right > innerWidth + 0.5 || box.left < card.left - 0.5
                        || box.right > card.right + 0.5 || cut;
                })
                .map((e) => e.id || e.tagName))");
        QCOMPARE(game.browser.evaluate(outside.arg(QStringLiteral("null"))).toStringList(), QStringList());
        QCOMPARE(game.browser.evaluate(QStringLiteral("document.documentElement.scrollWidth <= innerWidth")), QVariant(true));
        QCOMPARE(game.browser.evaluate(QStringLiteral(R"(
            Array.from(document.querySelectorAll('#Panel1 button'))
                .filter((e) => e.getBoundingClientRect().width < 48 || e.getBoundingClientRect().height < 48)
                .map((e) => e.id))")).toStringList(), QStringList());
        QVERIFY2(game.browser.evaluate(element(QStringLiteral("Edit1")) + QStringLiteral(".getBoundingClientRect().width >= 120")).toBool(),
                 qPrintable(game.browser.evaluate(element(QStringLiteral("Edit1")) + QStringLiteral(".getBoundingClientRect().width")).toString()));

        PAGE_VERIFY(game.pageMoves(3));
        QVERIFY(game.hostMoves(7));
        PAGE_VERIFY(game.pageMoves(2));
        PAGE_VERIFY(game.browser.waitFor(element(QStringLiteral("Notice")) + QStringLiteral(".open")));
        QCOMPARE(game.browser.evaluate(outside.arg(element(QStringLiteral("Notice")))).toStringList(), QStringList());
        QCOMPARE(game.dismissPageDialog(), QStringLiteral("Wygrałes!!!"));
        QCOMPARE(game.browser.pageErrors(), QStringList());
    }
};

QTEST_MAIN(WebGuestTest)
#include "tst_web_guest.moc"
