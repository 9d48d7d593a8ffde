// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "messages/Wire.h"
#include "network/WebGuest.h"
#include "platform/Codepage.h"
#include "platform/Dialogs.h"

namespace {

// Takes the next complete message out of what the connection has received, before anything
// acts on it: a notice box opened for it lets further reads of the same connection run.
// While a box is open only chat is taken; a move or result waits until the boxes are
// closed, so a peer cannot stack up boxes without end.
WireMessage TakeMessage(TCustomWinSocket *socket)
{
    // Only a chat or unknown bytes run to the end of what has arrived; looking at a few
    // bytes first keeps a long burst of moves from being copied once per move.
    WireMessage message = ParseMessage(socket->ReceivedText(kBytesToJudge), socket->Waited());
    if (message.kind == MessageKind::Chat || message.kind == MessageKind::Unknown)
        message = ParseMessage(socket->ReceivedText(), socket->Waited());
    if (message.kind == MessageKind::Incomplete) {
        socket->Wait();
        return message;
    }
    const bool opensBox = message.kind == MessageKind::Move || message.kind == MessageKind::Result;
    if (opensBox && ModalBoxIsOpen()) {
        WhenNoBoxIsOpen(socket, [socket] { socket->AnnounceReceived(); });
        return {};
    }
    socket->Consume(message.length);
    return message;
}

} // namespace

// Moves and chat lines are read alike on both sides.
void TForm1::ReceiveMoveOrChat(const WireMessage &message)
{
    if (message.kind == MessageKind::Move) {
        NoteOpponentMove();
        const QString turn = QStringLiteral("Trwa Twoja Tura...");
        AppendStatus(turn);
        const auto before = Marks();
        ApplyBoardCode(FromWire(message.body));
        const QString mark = NewMarkOn(before);
        Announce(mark.isEmpty() ? turn : QStringLiteral("Przeciwnik: %1. %2").arg(mark, turn));
        AskForAttention();
    } else if (message.kind == MessageKind::Chat) {
        ShowReceivedChat(message.body);
    }
}

void TForm1::ServerSocket1ClientRead(TObject *, TCustomWinSocket *Socket)
{
    const WireMessage message = TakeMessage(Socket);
    if (message.kind == MessageKind::Bind) {
        WebGuest1->Bound(message.body, Socket);
        return;
    }
    if (message.kind != MessageKind::Result) {
        ReceiveMoveOrChat(message);
        return;
    }
    // The host takes only "1" and "0" as results.
    if (message.body == "1" || message.body == "0")
        ReceiveResult(message.body == "1");
}

void TForm1::ClientSocket1Read(TObject *, TCustomWinSocket *Socket)
{
    const WireMessage message = TakeMessage(Socket);
    if (message.kind != MessageKind::Result) {
        ReceiveMoveOrChat(message);
        return;
    }
    // The guest takes any result other than "1" as a draw.
    ReceiveResult(message.body == "1");
}

// The receiver of a result may start the next game once its box has been dismissed.
void TForm1::ReceiveResult(bool lost)
{
    GameEnded(lost ? GameResult::Lost : GameResult::Drawn);
    const QString notice = lost ? QStringLiteral("Przegrałes!!!") : QStringLiteral("Remis!!!");
    EndGame(notice, notice);
    OfferRematch();
}
