// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "game/Players.h"
#include "messages/Wire.h"
#include "platform/Codepage.h"
#include "platform/Dialogs.h"

#include <QPushButton>

#include <algorithm>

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

// Moves and chat lines are read alike on both sides. A chat line of an earlier copy, or one
// sent before the two paced their sends, may arrive with the opponent's move glued behind
// it, as TCP joins writes on a lossy link: it is taken apart only while the opponent is to
// move, and only when its tail is exactly that move. A chat line stays what its sender
// wrote otherwise.
void TForm1::ReceiveMoveOrChat(const WireMessage &message, const TCustomWinSocket *socket)
{
    if (message.kind == MessageKind::Chat && socket->MayJoinMessages() && OpponentToMove()) {
        const QByteArray board = ToWire(BuildBoardCode());
        const qsizetype at = GluedMoveAt(message.body, board, char('0' + OpponentOf(isServer).digit));
        if (at > 0) {
            ShowReceivedChat(message.body.first(at));
            ReceiveMoveOrChat(ParseMessage(message.body.sliced(at)), socket);
            return;
        }
    }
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
        Socket->AskBinding(message.body);
        return;
    }
    if (message.kind != MessageKind::Result) {
        ReceiveMoveOrChat(message, Socket);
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
        ReceiveMoveOrChat(message, Socket);
        return;
    }
    // The guest takes any result other than "1" as a draw.
    ReceiveResult(message.body == "1");
}

// Every cell locked outside a gap, and no next game for this side to start: the
// opponent's move is awaited.
bool TForm1::OpponentToMove() const
{
    const auto cells = Cells();
    const bool locked = std::none_of(cells.begin(), cells.end(), [](const QPushButton *cell) { return cell->isEnabled(); });
    const TCustomWinSocket *socket = isServer == 1 ? (ServerSocket1->ActiveConnections() > 0 ? ServerSocket1->Connections(0) : nullptr)
                                                   : ClientSocket1->Socket();
    return locked && !m_rematchOffered && socket && !socket->Interrupted();
}

// The receiver of a result may start the next game once its box has been dismissed.
void TForm1::ReceiveResult(bool lost)
{
    GameEnded(lost ? GameResult::Lost : GameResult::Drawn);
    const QString notice = lost ? QStringLiteral("Przegrałes!!!") : QStringLiteral("Remis!!!");
    EndGame(notice, notice);
    OfferRematch();
}
