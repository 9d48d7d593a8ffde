// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "game/Players.h"
#include "network/page/WebGuest.h"
#include "network/resume/GuestResume.h"
#include "network/resume/ResumeChannel.h"

#include <algorithm>

// While the connection is down nothing can be played: the cells wait, locked, and open
// again as they were once it is taken up. A chat line typed meanwhile waits with it.

void TForm1::BeginGap(const QString &line)
{
    const auto cells = Cells();
    for (size_t n = 0; n < cells.size(); ++n)
        m_openBeforeGap[n] = cells[n]->isEnabled();
    SetBoardEnabled(false);
    AppendStatus(line);
    Announce(line);
}

void TForm1::EndGap()
{
    const auto cells = Cells();
    for (size_t n = 0; n < cells.size(); ++n)
        cells[n]->setEnabled(m_openBeforeGap[n]);
    const QString line = QStringLiteral("Połączenie wznowione!");
    AppendStatus(line);
    const bool ownTurn = std::find(m_openBeforeGap.begin(), m_openBeforeGap.end(), true) != m_openBeforeGap.end();
    if (ownTurn)
        Announce(line + QStringLiteral(" Trwa Twoja Tura..."));
    else if (!m_gameFinished)
        Announce(line + QStringLiteral(" Trwa Tura Przeciwnika..."));
    else
        Announce(line);
}

void TForm1::ServerSocket1ClientInterrupted(TObject *, TCustomWinSocket *)
{
    BeginGap(QStringLiteral("%1 stracił połączenie — czekam na jego powrót (do %2 min)...")
                 .arg(kGuestPlayer.name)
                 .arg(kHoldMilliseconds / 60000));
}

void TForm1::ServerSocket1ClientResumed(TObject *, TCustomWinSocket *)
{
    EndGap();
}

// The guest did not come back within the hold: the game ends as when a guest leaves, and
// the host hosts on, free for the next guest.
void TForm1::ServerSocket1ClientLost(TObject *, TCustomWinSocket *Socket)
{
    MarkUndelivered(Socket);
    LeaveGame(QStringLiteral("Gracz się rozłączył! Gra przerwana!"));
    AwaitNextGuest();
}

void TForm1::ClientSocket1Interrupted(TObject *, TCustomWinSocket *)
{
    BeginGap(QStringLiteral("Połączenie przerwane — łączę ponownie..."));
    GuestResume1->Rejoin();
}

void TForm1::ClientSocket1Resumed(TObject *, TCustomWinSocket *)
{
    EndGap();
}

void TForm1::GuestResume1NotKept()
{
    AppendStatus(QStringLiteral("Po zerwaniu połączenia gry nie da się wznowić (port %1 gospodarza niedostępny)")
                     .arg(WebGuest1->Port));
}
