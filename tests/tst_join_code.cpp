// SPDX-License-Identifier: MIT
// The code a phone scans to join a host from a browser: the host's board as drawn, read by
// a real QR reader (zbarimg, from Debian's zbar-tools), against the link in the status log.
#include "app/BoardPanel.h"
#include "network/page/WebGuest.h"
#include "support/TestSupport.h"

#include <QAccessible>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString kLinkPrefix = u"W przeglądarce: "_s;

// The texts of the QR codes a reader finds on a picture.
QStringList scan(const QImage &picture)
{
    const QString reader = QStandardPaths::findExecutable(u"zbarimg"_s);
    if (reader.isEmpty())
        qFatal("zbarimg is missing: install Debian's zbar-tools");
    QTemporaryDir folder;
    const QString file = folder.filePath(u"board.png"_s);
    if (!picture.save(file))
        qFatal("cannot write %s", qPrintable(file));
    QProcess process;
    // Each code's text on a line of its own, nothing else.
    process.start(reader, {u"--raw"_s, u"--nodbus"_s, u"-q"_s, file});
    if (!process.waitForFinished(kTimeout))
        qFatal("zbarimg did not finish");
    return QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// How wide the dark pixels of the picture's upper half spread: where the code is drawn, the
// width of its finder patterns' row.
int darkWidth(const QImage &picture)
{
    int left = picture.width(), right = -1;
    for (int y = 0; y < picture.height() / 2; ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (qGray(picture.pixel(x, y)) < 128) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right - left + 1;
}

// The board as drawn, in logical pixels.
QImage board(const TForm1 &form)
{
    return form.Panel1->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QString linkLine(const TForm1 &form)
{
    const QStringList log = lines(form.Memo1);
    const auto line = std::find_if(log.begin(), log.end(), [](const QString &l) { return l.startsWith(kLinkPrefix); });
    return line == log.end() ? QString() : line->mid(kLinkPrefix.size());
}

// A click on the board where a person would click, delivered to whatever is drawn there.
void clickBoard(TForm1 &form, const QPoint &onBoard)
{
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, form.Panel1->mapTo(&form, onBoard));
}

QString accessibleName(QWidget *widget)
{
    return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name);
}

// A window whose page for a browser guest is served on a port of its own.
std::unique_ptr<TForm1> makeHost(quint16 webPort)
{
    auto form = makeForm(freePort());
    form->WebGuest1->Port = webPort;
    return form;
}

enum class Ending { DesktopGuest, BrowserGuest, HostStops };

} // namespace

Q_DECLARE_METATYPE(Ending)

class JoinCodeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useOwnSettings(); }

    // The idle board shows the link's code, large enough for arm's length, and a screen
    // reader reads the board as the link; the cells under it take neither a click nor the
    // arrow keys.
    void scannedAsTheLink()
    {
        BoxWatcher boxes;
        const auto host = makeHost(freePort());
        // Where a finished game left the keyboard: the board holding it at a cell.
        host->Panel1->KeepFocus(host->b5);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        const QString link = linkLine(*host);
        QVERIFY2(link.startsWith(u"http://"_s), qPrintable(lines(host->Memo1).join(u'\n')));

        const QImage drawn = board(*host);
        QCOMPARE(scan(drawn), QStringList {link});
        // 6.5 cm and more on a screen of 96 dots an inch: a phone reads a code from about ten
        // times its width, an arm's length.
        QVERIFY2(darkWidth(drawn) >= 250, qPrintable(QString::number(darkWidth(drawn))));

        QWidget *code = host->Panel1->ShownJoinCode();
        QVERIFY(code);
        QCOMPARE(accessibleName(host->Panel1), link);
        QAccessibleInterface *boardForReader = QAccessible::queryAccessibleInterface(host->Panel1);
        QCOMPARE(boardForReader->childCount(), 1);
        QCOMPARE(boardForReader->child(0)->role(), QAccessible::Graphic);
        QCOMPARE(boardForReader->child(0)->text(QAccessible::Name), link);

        QCOMPARE(enabledCells(*host), u"000000000"_s);
        const QPoint middle = host->b5->geometry().center();
        QCOMPARE(host->Panel1->childAt(middle), code);
        clickBoard(*host, middle);
        QCOMPARE(host->focusWidget(), host->Panel1);
        QTest::keyClick(host->Panel1, Qt::Key_Left);
        QCOMPARE(host->focusWidget(), host->Panel1);
        QCOMPARE(host->Panel1->KeptAt(), nullptr);
        QCOMPARE(captions(*host), u"........."_s);
        QVERIFY(boxes.boxes().isEmpty());
    }

    // No page, no code: the board stays as it was.
    void noCodeWithoutPage_data()
    {
        QTest::addColumn<bool>("portTaken");
        QTest::newRow("page turned off") << false;
        QTest::newRow("page's port taken") << true;
    }
    void noCodeWithoutPage()
    {
        QFETCH(bool, portTaken);
        BoxWatcher boxes;
        const quint16 webPort = freePort();
        QTcpServer other;
        if (portTaken)
            QVERIFY(other.listen(QHostAddress::Any, webPort));
        const auto host = makeHost(portTaken ? webPort : 0);
        const QImage before = board(*host);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QVERIFY(host->ServerSocket1->Active());
        QCOMPARE(host->Panel1->ShownJoinCode(), nullptr);
        QCOMPARE(accessibleName(host->Panel1), u"Plansza"_s);
        QVERIFY(board(*host) == before);
        QVERIFY(boxes.boxes().isEmpty());
    }

    // The code goes as a guest joins, from a copy or a browser, or as hosting stops; the
    // board is then as it would be without it.
    void goesAway_data()
    {
        QTest::addColumn<Ending>("ending");
        QTest::newRow("a copy joins") << Ending::DesktopGuest;
        QTest::newRow("a browser joins") << Ending::BrowserGuest;
        QTest::newRow("hosting stops") << Ending::HostStops;
    }
    void goesAway()
    {
        QFETCH(Ending, ending);
        BoxWatcher boxes;
        const quint16 webPort = freePort();
        const auto host = makeHost(webPort);
        const QImage before = board(*host);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QVERIFY(host->Panel1->ShownJoinCode());

        std::unique_ptr<TForm1> guest;
        QWebSocket browser(u"http://127.0.0.1:%1"_s.arg(webPort));
        switch (ending) {
        case Ending::DesktopGuest:
            guest = makeForm(host->ServerSocket1->Port);
            guest->eSerwerHost->setText(u"127.0.0.1"_s);
            QTest::mouseClick(guest->bConnect, Qt::LeftButton);
            break;
        case Ending::BrowserGuest:
            browser.open(QUrl(u"ws://127.0.0.1:%1/ws"_s.arg(webPort)));
            break;
        case Ending::HostStops:
            QTest::mouseClick(host->Button1, Qt::LeftButton);
            break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(host->Panel1->ShownJoinCode(), nullptr, kTimeout);
        QCOMPARE(accessibleName(host->Panel1), u"Plansza"_s);
        QVERIFY(scan(board(*host)).isEmpty());
        if (ending == Ending::HostStops) {
            QVERIFY(board(*host) == before);
        } else {
            // The host moves first: its cells are open and take the click.
            QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*host), u"111111111"_s, kTimeout);
            clickBoard(*host, host->b5->geometry().center());
            QCOMPARE(captions(*host), u"....X...."_s);
        }
        QVERIFY(boxes.boxes().isEmpty());
    }
};

QTEST_MAIN(JoinCodeTest)
#include "tst_join_code.moc"
