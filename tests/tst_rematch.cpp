// SPDX-License-Identifier: MIT
// Playing on after a game on the same connection: the rematch button, the new game's line
// with the score, against a second window and against a peer that knows only the old
// messages.

#include "support/PeerLink.h"

#include <QPushButton>
#include <QTest>

namespace {

const QString kYourTurn = QStringLiteral("Trwa Twoja Tura...");
const QString kTheirTurn = QStringLiteral("Trwa Tura Przeciwnika...");
const QString kRematch = QStringLiteral("Rewanż");

QString newGame(int wins, int losses, int draws)
{
    return QStringLiteral("Nowa gra! Wynik: wygrane %1, przegrane %2, remisy %3").arg(wins).arg(losses).arg(draws);
}

QPushButton *cell(TForm1 &form, int n)
{
    return std::array {form.b1, form.b2, form.b3, form.b4, form.b5, form.b6, form.b7, form.b8, form.b9}[size_t(n - 1)];
}

// The button that starts the next game: "Podłącz się do gry" on the host, "Stwórz grę" on
// the guest. Its caption and whether it is enabled.
QString rematchButton(const TForm1 &form, bool host)
{
    const QPushButton *button = host ? form.bConnect : form.Button1;
    return button->text() + (button->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"));
}

QStringList statusSince(const TForm1 &form, qsizetype from)
{
    return lines(form.Memo1).mid(from);
}

// The moves of one game, first mover first, each taken as a click when its board opens.
bool play(TForm1 &first, TForm1 &second, const QList<int> &moves)
{
    for (qsizetype i = 0; i < moves.size(); ++i) {
        TForm1 &mover = i % 2 ? second : first;
        QPushButton *target = cell(mover, moves[i]);
        if (!QTest::qWaitFor([&] { return target->isEnabled(); }, kTimeout))
            return false;
        QTest::mouseClick(target, Qt::LeftButton);
    }
    return true;
}

enum class Between { Chat, RepeatedResult, OpponentMoves, OpponentLeaves };

} // namespace

Q_DECLARE_METATYPE(Between)

class RematchTest : public QObject {
    Q_OBJECT

private slots:
    // Three games on one connection: the host wins, the guest starts the next and wins,
    // the host starts the third and it is drawn.
    void matchOfThree()
    {
        BoxWatcher boxes;
        const quint16 port = freePort();
        auto host = makeForm(port);
        auto guest = makeForm(port);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*host), QStringLiteral("111111111"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(guest->Edit1->isEnabled(), kTimeout);
        QCOMPARE(rematchButton(*host, true), QStringLiteral("Podłącz się do gry off"));
        QCOMPARE(rematchButton(*guest, false), QStringLiteral("Stwórz grę off"));

        QVERIFY(play(*host, *guest, {1, 4, 2, 5, 3}));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), (QStringList {QStringLiteral("Wygrałes!!!"), QStringLiteral("Przegrałes!!!")}),
                                  kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(rematchButton(*guest, false), kRematch + QStringLiteral(" on"), kTimeout);
        QCOMPARE(rematchButton(*host, true), QStringLiteral("Podłącz się do gry off"));
        QCOMPARE(lines(host->Memo1).last(), kTheirTurn);

        // The loser starts: the guest moves first with its own mark.
        qsizetype hostFrom = lines(host->Memo1).size();
        qsizetype guestFrom = lines(guest->Memo1).size();
        QTest::mouseClick(guest->Button1, Qt::LeftButton);
        QCOMPARE(statusSince(*guest, guestFrom), (QStringList {newGame(0, 1, 0), kYourTurn}));
        QCOMPARE(enabledCells(*guest), QStringLiteral("111111111"));
        QCOMPARE(rematchButton(*guest, false), QStringLiteral("Stwórz grę off"));
        QVERIFY(play(*guest, *host, {1, 4, 2, 5, 3}));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts().size(), 4, kTimeout);
        QCOMPARE(boxes.texts().mid(2), (QStringList {QStringLiteral("Wygrałes!!!"), QStringLiteral("Przegrałes!!!")}));
        QCOMPARE(statusSince(*host, hostFrom).first(2), (QStringList {newGame(1, 0, 0), kYourTurn}));
        QCOMPARE(statusSince(*guest, guestFrom).first(3), (QStringList {newGame(0, 1, 0), kYourTurn, kTheirTurn}));
        QTRY_COMPARE_WITH_TIMEOUT(rematchButton(*host, true), kRematch + QStringLiteral(" on"), kTimeout);
        QCOMPARE(rematchButton(*guest, false), QStringLiteral("Stwórz grę off"));

        // The host starts the third, which is drawn: the host made the last move.
        hostFrom = lines(host->Memo1).size();
        guestFrom = lines(guest->Memo1).size();
        QTest::mouseClick(host->bConnect, Qt::LeftButton);
        QCOMPARE(statusSince(*host, hostFrom), (QStringList {newGame(1, 1, 0), kYourTurn}));
        QVERIFY(play(*host, *guest, {1, 2, 3, 5, 4, 6, 8, 7, 9}));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts().size(), 6, kTimeout);
        QCOMPARE(boxes.texts().mid(4), (QStringList {QStringLiteral("Remis!!!"), QStringLiteral("Remis!!!")}));
        QCOMPARE(statusSince(*guest, guestFrom).first(2), (QStringList {newGame(1, 1, 0), kYourTurn}));
        QTRY_COMPARE_WITH_TIMEOUT(rematchButton(*guest, false), kRematch + QStringLiteral(" on"), kTimeout);
        QCOMPARE(rematchButton(*host, true), QStringLiteral("Podłącz się do gry off"));
        QCOMPARE(captions(*host), QStringLiteral("........."));
        QCOMPARE(captions(*guest), QStringLiteral("........."));

        guestFrom = lines(guest->Memo1).size();
        QTest::mouseClick(guest->Button1, Qt::LeftButton);
        QCOMPARE(statusSince(*guest, guestFrom), (QStringList {newGame(1, 1, 1), kYourTurn}));

        // A new connection starts from nothing.
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!host->ServerSocket1->Active(), kTimeout);
        QCOMPARE(rematchButton(*guest, false), QStringLiteral("Stwórz grę on"));
        QCOMPARE(rematchButton(*host, true), QStringLiteral("Podłącz się do gry on"));
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*host), QStringLiteral("111111111"), kTimeout);
        QVERIFY(play(*host, *guest, {1, 4, 2, 5, 3}));
        QTRY_COMPARE_WITH_TIMEOUT(rematchButton(*guest, false), kRematch + QStringLiteral(" on"), kTimeout);
        guestFrom = lines(guest->Memo1).size();
        QTest::mouseClick(guest->Button1, Qt::LeftButton);
        QCOMPARE(statusSince(*guest, guestFrom).first(), newGame(0, 1, 0));
    }

    void oldPeer_data()
    {
        QTest::addColumn<Side>("side");
        QTest::newRow("host") << Side::Host;
        QTest::newRow("guest") << Side::Guest;
    }

    // Against a copy that knows only the old messages: as the loser this copy starts the
    // next game and the peer's answer is taken; as the winner it takes the peer's first
    // move of the next game and plays on.
    void oldPeer()
    {
        QFETCH(Side, side);
        const bool host = side == Side::Host;
        BoxWatcher boxes;
        PeerLink link(side);
        QVERIFY(link.join());
        const char *mine = host ? "1" : "2";
        const char *theirs = host ? "2" : "1";

        // Lost: the peer's board of its two marks in a row, then its result.
        link.send({QByteArray("1$") + theirs + theirs + "0000000", "3$1"});
        QTRY_COMPARE_WITH_TIMEOUT(rematchButton(*link.form, host), kRematch + QStringLiteral(" on"), kTimeout);
        QCOMPARE(boxes.texts(), QStringList {QStringLiteral("Przegrałes!!!")});
        qsizetype from = lines(link.form->Memo1).size();
        QTest::mouseClick(host ? link.form->bConnect : link.form->Button1, Qt::LeftButton);
        QCOMPARE(statusSince(*link.form, from), (QStringList {newGame(0, 1, 0), kYourTurn}));
        link.received.clear();
        QTest::mouseClick(link.form->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(link.received, QByteArray("1$0000") + mine + "0000", kTimeout);
        link.send({QByteArray("1$") + theirs + "000" + mine + "0000"});
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*link.form), QStringLiteral("011101111"), kTimeout);

        // Won: this copy completes a column; the peer then opens the next game.
        link.send({QByteArray("1$") + theirs + mine + "00" + mine + "0" + theirs + "00"});
        const QString me = host ? QStringLiteral("X") : QStringLiteral("O");
        const QString them = host ? QStringLiteral("O") : QStringLiteral("X");
        QTRY_COMPARE_WITH_TIMEOUT(captions(*link.form), them + me + QStringLiteral("..") + me + QStringLiteral(".") + them
                                                            + QStringLiteral(".."),
                                  kTimeout);
        link.received.clear();
        QTest::mouseClick(link.form->b8, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(link.received, QByteArray("3$1"), kTimeout);
        QCOMPARE(rematchButton(*link.form, host), host ? QStringLiteral("Podłącz się do gry off") : QStringLiteral("Stwórz grę off"));
        from = lines(link.form->Memo1).size();
        link.send({QByteArray("1$") + theirs + "00000000"});
        QTRY_COMPARE_WITH_TIMEOUT(statusSince(*link.form, from), (QStringList {newGame(1, 1, 0), kYourTurn}), kTimeout);
        QCOMPARE(enabledCells(*link.form), QStringLiteral("011111111"));
        link.received.clear();
        QTest::mouseClick(link.form->b9, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(link.received, QByteArray("1$") + theirs + "0000000" + mine, kTimeout);
        QCOMPARE(boxes.texts(), (QStringList {QStringLiteral("Przegrałes!!!"), QStringLiteral("Wygrałes!!!")}));
    }

    void neverDuringAGame_data()
    {
        QTest::addColumn<Side>("side");
        QTest::addColumn<Between>("between");
        QTest::addColumn<QString>("button"); // afterwards
        QTest::addColumn<QStringList>("status"); // lines written meanwhile
        for (const Side side : {Side::Host, Side::Guest}) {
            const bool host = side == Side::Host;
            const char *name = host ? "host" : "guest";
            const QString inPlay = host ? QStringLiteral("Podłącz się do gry off") : QStringLiteral("Stwórz grę off");
            const QString idle = host ? QStringLiteral("Podłącz się do gry on") : QStringLiteral("Stwórz grę on");
            const QString left = host ? QStringLiteral("Gracz się rozłączył! Gra przerwana!")
                                      : QStringLiteral("Rozłączyłes się! Gra przerwana!");
            QTest::addRow("%s, chat", name) << side << Between::Chat << kRematch + QStringLiteral(" on") << QStringList();
            QTest::addRow("%s, the result again", name)
                << side << Between::RepeatedResult << kRematch + QStringLiteral(" on") << QStringList();
            QTest::addRow("%s, the opponent starts", name)
                << side << Between::OpponentMoves << inPlay << QStringList {newGame(0, 1, 0), kYourTurn};
            QTest::addRow("%s, the opponent leaves", name) << side << Between::OpponentLeaves << idle << QStringList {left};
        }
    }

    // What may happen between the end of a game and a click on the button: the button is
    // offered only while no game runs on an open connection, and never while a box is open.
    void neverDuringAGame()
    {
        QFETCH(Side, side);
        QFETCH(Between, between);
        QFETCH(QString, button);
        QFETCH(QStringList, status);
        const bool host = side == Side::Host;
        BoxWatcher boxes;
        PeerLink link(side);
        QVERIFY(link.join());
        QString duringBox;
        boxes.whenBoxOpens([&] { duringBox = rematchButton(*link.form, host); });
        link.send({"3$1"});
        QTRY_COMPARE_WITH_TIMEOUT(rematchButton(*link.form, host), kRematch + QStringLiteral(" on"), kTimeout);
        QCOMPARE(duringBox, host ? QStringLiteral("Podłącz się do gry off") : QStringLiteral("Stwórz grę off"));

        const qsizetype from = lines(link.form->Memo1).size();
        switch (between) {
        case Between::Chat:
            link.send({"2$gg"});
            QTRY_COMPARE_WITH_TIMEOUT(link.chat().size(), 1, kTimeout);
            break;
        case Between::RepeatedResult:
            link.send({"3$1"});
            QTRY_COMPARE_WITH_TIMEOUT(boxes.texts().size(), 2, kTimeout);
            break;
        case Between::OpponentMoves:
            link.send({"1$000010000"});
            QTRY_VERIFY_WITH_TIMEOUT(link.form->b1->isEnabled(), kTimeout);
            break;
        case Between::OpponentLeaves:
            link.peer->disconnectFromHost();
            QTRY_COMPARE_WITH_TIMEOUT(statusSince(*link.form, from).size(), 1, kTimeout);
            break;
        }
        QTRY_COMPARE_WITH_TIMEOUT(rematchButton(*link.form, host), button, kTimeout);
        QCOMPARE(statusSince(*link.form, from), status);
    }
};

QTEST_MAIN(RematchTest)
#include "tst_rematch.moc"
