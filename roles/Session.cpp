// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "game/Players.h"

// The steps both roles take as a game connection opens, ends or fails.

void TForm1::ShowRoleChoice()
{
    // Cleared before the buttons get their role texts back: both click handlers test this flag
    // first, so an offer left standing could turn a click on "Stwórz grę" into a rematch.
    m_rematchOffered = false;
    Button1->setText(QStringLiteral("Stwórz grę"));
    Button1->setEnabled(true);
    bConnect->setText(QStringLiteral("Podłącz się do gry"));
    bConnect->setEnabled(true);
    eSerwerHost->setEnabled(true);
}

void TForm1::EnterGame(const QString &connectedLine, const Player &player, const QString &turnLine)
{
    BeginEvening();
    AppendStatus(connectedLine);
    Edit1->setEnabled(true);
    bSendText->setEnabled(true);
    const QString startLine = QStringLiteral("Jestes %1, Zaczynamy grę!").arg(player.name);
    AppendStatus(startLine);
    AppendStatus(turnLine);
    Announce(QStringLiteral("%1 %2 Grasz: %3. %4").arg(connectedLine, startLine, player.mark, turnLine));
}

void TForm1::LeaveGame(const QString &line)
{
    AppendStatus(line);
    Announce(line);
    // Where the host keeps listening, as in ServerSocket1ClientLost(), AwaitNextGuest() must come
    // after this call: it locks again the controls freed here.
    ShowRoleChoice();
    Edit1->setEnabled(false);
    bSendText->setEnabled(false);
    SetBoardEnabled(false);
    ClearBoard();
}

void TForm1::AppendErrorLine(int code)
{
    AppendStatus(QStringLiteral("Nastąpił błąd! Nr błędu: %1").arg(code));
}

// Any value of isServer other than 1 is taken as the guest's side.
bool TForm1::OpponentConnected() const
{
    return isServer == 1 ? ServerSocket1->ActiveConnections() > 0 : ClientSocket1->Socket()->Connected();
}
