// SPDX-License-Identifier: MIT
#include "support/Heap.h"
#include "support/PeerLink.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTest>


namespace {

// Whether the board holds nothing but the program's own marks.
bool onlyMarks(const TForm1 &form)
{
    for (const QChar c : captions(form)) {
        if (c != QLatin1Char('.') && c != QLatin1Char('X') && c != QLatin1Char('O'))
            return false;
    }
    return true;
}

// Waits until the form has read everything sent so far: zeros complete any message the
// garbage left unfinished (or are dropped); once the window has taken them, a marker chat
// line starts a message of its own and must show. Empty when it did, else what was seen.
QString drain(PeerLink &link)
{
    link.peer->write("000000000000");
    if (!link.waitUntilAllTaken())
        return QStringLiteral("the window stopped taking what was sent, %1 bytes short").arg(link.untaken());
    link.peer->write("2$koniec");
    const QString marker = link.opponent() + QStringLiteral("koniec");
    if (!QTest::qWaitFor([&] { return link.chat().value(link.chat().size() - 1) == marker; }, kTimeout))
        return QStringLiteral("the marker never showed; the chat ends with \"%1\"").arg(link.chat().value(link.chat().size() - 1).left(80));
    return {};
}

} // namespace

// Peers that misbehave: floods, garbage, silence, broken connections.
class HostileTest : public QObject {
    Q_OBJECT

private slots:
    void hugeChatMessage_data() { addSides(); }

    // One 16 MiB chat message in one burst: one cut line, nothing else, and the window
    // goes on working.
    void hugeChatMessage()
    {
        QFETCH(Side, side);
        BoxWatcher boxes;
        PeerLink link(side);
        QVERIFY(link.join());
        link.peer->write("2$" + QByteArray(16 * 1024 * 1024, 'a'));
        QCOMPARE(drain(link), QString());
        const QStringList chat = link.chat();
        QVERIFY(chat.size() >= 2);
        for (const QString &line : chat) {
            QVERIFY(line.size() <= 8 + 2000 + 1);
            QVERIFY(line.startsWith(link.opponent()));
        }
        QVERIFY(chat.first().endsWith(QChar(0x2026)));
        QVERIFY(boxes.boxes().isEmpty());
        QVERIFY(link.newStatus().isEmpty());
    }

    void chatBurst_data() { addSides(); }

    // 100,000 small chat messages back to back: all read, the logs stay bounded.
    void chatBurst()
    {
        QFETCH(Side, side);
        PeerLink link(side);
        QVERIFY(link.join());
        QByteArray burst;
        for (int i = 0; i < 100000; ++i)
            burst += "2$wiadomosc " + QByteArray::number(i);
        link.peer->write(burst);
        QCOMPARE(drain(link), QString());
        QVERIFY(link.form->Memo2->blockCount() <= 10000);
        QVERIFY(link.form->Memo2->toPlainText().size() < 10000 * 2020);
    }

    // Long chat lines, each in a read of its own: laid out, each costs far more than its
    // text, so the log keeps its newest lines within a bound of characters too, long before
    // its bound of lines. (The benchmark floods 15,000 such lines.)
    void longChatLines()
    {
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        constexpr int kLines = 1500;
        const qint64 before = heapInUse();
        qint64 most = before;
        QString last;
        for (int n = 0; n < kLines; ++n) {
            const QByteArray text = QByteArray::number(n).leftJustified(2000, 'a');
            link.peer->write("2$" + text);
            last = link.opponent() + QString::fromLatin1(text);
            QVERIFY2(waitPromptly([&] { return link.form->Memo2->document()->lastBlock().text() == last; }),
                     qPrintable(QStringLiteral("line %1 not shown").arg(n)));
            if (n % 500 == 0)
                most = std::max(most, heapInUse());
        }
        most = std::max(most, heapInUse());
        qInfo("the heap grew by %lld MiB at most", (most - before) >> 20);
        QCOMPARE_LT(most - before, 64 << 20);
        QCOMPARE_LT(link.form->Memo2->document()->characterCount(), 1 << 20);
        const QStringList chat = link.chat();
        QCOMPARE(chat.last(), last);
        QCOMPARE(chat.value(chat.size() - 2), link.opponent() + QString::fromLatin1(QByteArray::number(kLines - 2).leftJustified(2000, 'a')));
    }

    void moveBurst_data() { addSides(); }

    // 20,000 moves in one burst: each is applied in turn, the status log stays bounded.
    void moveBurst()
    {
        QFETCH(Side, side);
        PeerLink link(side);
        QVERIFY(link.join());
        QByteArray burst;
        for (int i = 0; i < 20000; ++i)
            burst += i % 2 ? "1$120000000" : "1$210000000";
        link.peer->write(burst);
        QCOMPARE(drain(link), QString());
        QCOMPARE(captions(*link.form), QStringLiteral("XO......."));
        QVERIFY(link.form->Memo1->blockCount() <= 10000);
    }

    void randomBytes_data() { addSides(); }

    // Garbage, including bytes that look like moves and results: the board only ever holds
    // the program's marks, every box is answered, and the connection still works after.
    void randomBytes()
    {
        QFETCH(Side, side);
        BoxWatcher boxes;
        PeerLink link(side);
        QVERIFY(link.join());
        QRandomGenerator random(20261214);
        const QByteArray alphabet("0123456789$12312$3$XO\n\x9c\xff");
        for (int round = 0; round < 200; ++round) {
            QByteArray chunk;
            const int size = random.bounded(1, 64);
            for (int i = 0; i < size; ++i)
                chunk += alphabet.at(random.bounded(int(alphabet.size())));
            link.peer->write(chunk);
            if (round % 20 == 0)
                QTest::qWait(5);
        }
        QCOMPARE(drain(link), QString());
        QVERIFY(onlyMarks(*link.form));
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxIsOpen(), kTimeout);
    }

    void silentPeer_data() { addSides(); }

    // A peer that connects and sends nothing changes nothing; its later close ends the game.
    void silentPeer()
    {
        QFETCH(Side, side);
        PeerLink link(side);
        QVERIFY(link.join());
        const QString board = enabledCells(*link.form);
        QTest::qWait(200);
        QVERIFY(link.newStatus().isEmpty());
        QCOMPARE(enabledCells(*link.form), board);
        link.peer->disconnectFromHost();
        const QString left = side == Side::Host ? QStringLiteral("Gracz się rozłączył! Gra przerwana!")
                                                : QStringLiteral("Rozłączyłes się! Gra przerwana!");
        QTRY_COMPARE_WITH_TIMEOUT(link.newStatus(), QStringList {left}, kTimeout);
    }

    void closeMidMessage_data() { addSides(); }

    // A move cut short by the peer's close is never applied.
    void closeMidMessage()
    {
        QFETCH(Side, side);
        BoxWatcher boxes;
        PeerLink link(side);
        QVERIFY(link.join());
        link.send({"1$1200"});
        link.peer->disconnectFromHost();
        QTRY_COMPARE_WITH_TIMEOUT(link.newStatus().size(), 1, kTimeout);
        QVERIFY(!link.newStatus().contains(QStringLiteral("Trwa Twoja Tura...")));
        QCOMPARE(captions(*link.form), QStringLiteral("........."));
        QCOMPARE(enabledCells(*link.form), QStringLiteral("000000000"));
        QVERIFY(boxes.boxes().isEmpty());
    }

    void resultsWhileBoxIsOpen_data() { addSides(); }

    // Results and moves that keep coming while a box is open wait for it to close, in
    // order: boxes never pile up inside each other.
    void resultsWhileBoxIsOpen()
    {
        QFETCH(Side, side);
        BoxWatcher boxes;
        PeerLink link(side);
        QVERIFY(link.join());
        QWidget *nested = nullptr;
        boxes.whenBoxOpens([&] {
            QWidget *first = QApplication::activeModalWidget();
            for (int i = 0; i < 50; ++i)
                link.send({"3$0", "1$12a000000"});
            QTest::qWait(100);
            if (QApplication::activeModalWidget() != first)
                nested = QApplication::activeModalWidget();
        });
        link.send({"3$1"});
        QCOMPARE(drain(link), QString());
        QVERIFY(nested == nullptr);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), 101, 30000);
        QVERIFY(onlyMarks(*link.form));
    }

    // A third copy that floods the host during a game is cut off and changes nothing.
    void floodingThirdCopy()
    {
        BoxWatcher boxes;
        PeerLink link(Side::Host);
        QVERIFY(link.join());
        QTcpSocket intruder;
        intruder.connectToHost(QHostAddress::LocalHost, link.form->ServerSocket1->Port);
        QVERIFY(intruder.waitForConnected(kTimeout));
        QByteArray flood;
        for (int i = 0; i < 20000; ++i)
            flood += "1$222222222";
        intruder.write(flood);
        QTRY_COMPARE_WITH_TIMEOUT(intruder.state(), QAbstractSocket::UnconnectedState, kTimeout);
        QCOMPARE(drain(link), QString());
        QCOMPARE(captions(*link.form), QStringLiteral("........."));
        QCOMPARE(enabledCells(*link.form), QStringLiteral("111111111"));
        QVERIFY(link.newStatus().isEmpty());
        QCOMPARE(link.form->ServerSocket1->ActiveConnections(), 1);
        QVERIFY(boxes.boxes().isEmpty());
    }
};

QTEST_MAIN(HostileTest)
#include "tst_hostile.moc"
