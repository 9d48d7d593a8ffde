// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "app/HostList.h"
#include "game/Players.h"
#include "network/page/WebGuest.h"
#include "network/resume/GuestResume.h"

// On the host, after it received a result, this button starts the next game.
void TForm1::bConnectClick(TObject *)
{
    if (m_rematchOffered && RematchButton() == bConnect) {
        StartRematch();
        return;
    }
    if (ClientSocket1->Active()) {
        ClientSocket1->SetActive(false);
        ShowRoleChoice();
        return;
    }
    m_attemptHost = eSerwerHost->text();
    ClientSocket1->SetHost(m_attemptHost);
    // The field is locked now: the focus goes to the button that stops the attempt, not on
    // to whatever control takes it next.
    if (eSerwerHost->hasFocus())
        bConnect->setFocus(Qt::OtherFocusReason);
    eSerwerHost->setEnabled(false);
    Button1->setEnabled(false);
    ClientSocket1->SetActive(true);
    bConnect->setText(QStringLiteral("Przerwij"));
    isServer = 0;
}

void TForm1::ClientSocket1Lookup(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Szukanie..."));
}

void TForm1::ClientSocket1Connecting(TObject *, TCustomWinSocket *)
{
    AppendStatus(QStringLiteral("Podłanczanie..."));
}

void TForm1::ClientSocket1Connect(TObject *, TCustomWinSocket *)
{
    HostList1->Joined(m_attemptHost);
    EnterGame(QStringLiteral("Połączony!"), kGuestPlayer, QStringLiteral("Trwa Tura Przeciwnika..."));
    SetBoardEnabled(false);
    GuestResume1->Joined(WebGuest1->Port);
}

void TForm1::ClientSocket1Disconnect(TObject *, TCustomWinSocket *Socket)
{
    MarkUndelivered(Socket);
    GuestResume1->Stop();
    LeaveGame(QStringLiteral("Rozłączyłes się! Gra przerwana!"));
}

void TForm1::ClientSocket1Error(TObject *, TCustomWinSocket *, TErrorEvent, int &ErrorCode)
{
    // AppendErrorLine takes the code by value, so ErrorCode goes back to the caller unchanged, not
    // cleared.
    AppendErrorLine(ErrorCode);
}
