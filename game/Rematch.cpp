// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include <QPushButton>

// The games of one connection: their score from the local player's side, and the next
// game. The next game starts with an ordinary first move, which every copy understands on
// its empty, locked board, so nothing new goes on the wire. Whoever received the result
// may start it, with the role button that play leaves disabled.

void TForm1::BeginEvening()
{
    m_score = {};
    m_gameFinished = false;
    WithdrawRematch();
}

void TForm1::GameEnded(GameResult result)
{
    switch (result) {
    case GameResult::Won: ++m_score.wins; break;
    case GameResult::Lost: ++m_score.losses; break;
    case GameResult::Drawn: ++m_score.draws; break;
    }
    m_gameFinished = true;
    TellGameInProgress(false);
}

void TForm1::TellGameInProgress(bool inProgress)
{
    if (isServer != 1)
        ClientSocket1->Socket()->SetGameInProgress(inProgress);
    else if (ServerSocket1->ActiveConnections() > 0)
        ServerSocket1->Connections(0)->SetGameInProgress(inProgress);
}

QPushButton *TForm1::RematchButton() const
{
    return isServer == 1 ? bConnect : Button1;
}

void TForm1::OfferRematch()
{
    if (!m_gameFinished || !OpponentConnected())
        return;
    m_rematchOffered = true;
    RematchButton()->setText(QStringLiteral("Rewanż"));
    RematchButton()->setEnabled(true);
    RematchButton()->setFocus(Qt::OtherFocusReason);
    Announce(QStringLiteral("Możesz zacząć rewanż: przycisk Rewanż."));
}

// The button goes back to what it shows during play.
void TForm1::WithdrawRematch()
{
    if (!m_rematchOffered)
        return;
    m_rematchOffered = false;
    RematchButton()->setText(isServer == 1 ? QStringLiteral("Podłącz się do gry") : QStringLiteral("Stwórz grę"));
    RematchButton()->setEnabled(false);
}

QString TForm1::ScoreText() const
{
    return QStringLiteral("Wynik: wygrane %1, przegrane %2, remisy %3").arg(m_score.wins).arg(m_score.losses).arg(m_score.draws);
}

QString TForm1::AppendNewGameLine()
{
    const QString line = QStringLiteral("Nowa gra! ") + ScoreText();
    AppendStatus(line);
    return line;
}

void TForm1::NoteOpponentMove()
{
    if (!m_gameFinished)
        return;
    m_gameFinished = false;
    TellGameInProgress(true);
    WithdrawRematch();
    Announce(AppendNewGameLine());
}

void TForm1::StartRematch()
{
    m_gameFinished = false;
    TellGameInProgress(true);
    const QString newGame = AppendNewGameLine();
    const QString turn = QStringLiteral("Trwa Twoja Tura...");
    AppendStatus(turn);
    SetBoardEnabled(true);
    // The button that started the game is locked as it goes back: the focus goes to the
    // board, open now.
    if (RematchButton()->hasFocus())
        b1->setFocus(Qt::OtherFocusReason);
    WithdrawRematch();
    Announce(newGame + QLatin1Char(' ') + turn);
}
