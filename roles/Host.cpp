// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "game/Players.h"
#include "network/LocalAddresses.h"
#include "network/lan/Discovery.h"
#include "network/page/WebGuest.h"
#include "roles/WhereToJoin.h"

// On the guest, after it received a result, this button starts the next game.
void TForm1::Button1Click(TObject *)
{
    if (m_rematchOffered && RematchButton() == Button1) {
        StartRematch();
        return;
    }
    if (!ServerSocket1->Active()) {
        ShowHosting();
        ServerSocket1->SetActive(true);
        Discovery1->Announce(ServerSocket1->Port);
        isServer = 1;
        // Only once listening succeeded: a port that could not be opened is not forwarded.
        OpenWebGuest();
        OpenInternetPort();
        return;
    }
    ShowRoleChoice();
    StopHosting();
}

void TForm1::ShowHosting()
{
    Button1->setText(QStringLiteral("Przerwij"));
    Button1->setEnabled(true);
    eSerwerHost->setEnabled(false);
    bConnect->setEnabled(false);
}

// Listening goes on after a game: waiting for a guest again, as right after "Stwórz grę".
void TForm1::AwaitNextGuest()
{
    ShowHosting();
    ServerSocket1Listen(ServerSocket1, nullptr);
    Discovery1->Announce(ServerSocket1->Port);
    OpenWebGuest();
}

void TForm1::ServerSocket1Listen(TObject *, TCustomWinSocket *)
{
    const QString waitLine = QStringLiteral("Czekanie na drugiego Gracza...");
    AppendStatus(waitLine);
    const LocalAddressList addresses = LocalAddresses();
    const QString whereLine = WhereToJoinLine(addresses.ipv4, Discovery1->HostName(), addresses.ipv6, ServerSocket1->Port);
    AppendStatus(whereLine);
    Announce(waitLine + QLatin1Char(' ') + whereLine);
}

void TForm1::ServerSocket1ClientConnect(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Drugi Gracz Znaleziony, Łączenie..."));
}

void TForm1::ServerSocket1Accept(TObject *, TCustomWinSocket *)
{
    Discovery1->Withdraw();
    Panel1->HideJoinCode();
    EnterGame(QStringLiteral("Połączenie Udane!"), kHostPlayer, QStringLiteral("Trwa Twoja Tura..."));
    isServer = 1;
    // A fresh game: marks left by an aborted one must neither count nor be overwritten.
    ClearBoard();
    SetBoardEnabled(true);
    AskForAttention();
}

void TForm1::ServerSocket1ClientDisconnect(TObject *, TCustomWinSocket *Socket)
{
    MarkUndelivered(Socket);
    LeaveGame(QStringLiteral("Gracz się rozłączył! Gra przerwana!"));
    StopHosting();
}

// Everything hosting opened closes with it: the port, the page and its code on the board,
// the announcement on the LAN and the router's mappings. The page's port closes before the
// page is told the game is over: a page tries again at once, and must meet a closed port,
// not a connection the closing port then resets.
void TForm1::StopHosting()
{
    WebGuest1->Stop();
    ServerSocket1->SetActive(false);
    Panel1->HideJoinCode();
    Discovery1->Withdraw();
    CloseInternetPort();
}

void TForm1::ServerSocket1ClientError(TObject *, TCustomWinSocket *, TErrorEvent, int &ErrorCode)
{
    AppendErrorLine(ErrorCode);
}
