#include "app/Unit1.h"

#include "messages/Wire.h"
#include "platform/Codepage.h"

namespace {

// Takes the next complete message out of what the connection has received, before anything
// acts on it: a notice box opened for it lets further reads of the same connection run.
WireMessage TakeMessage(TCustomWinSocket *socket)
{
    WireMessage message = ParseMessage(socket->ReceivedText());
    socket->Consume(message.length);
    return message;
}

} // namespace

void TForm1::ServerSocket1ClientRead(TObject *, TCustomWinSocket *Socket)
{
    const WireMessage message = TakeMessage(Socket);
    switch (message.kind) {
    case MessageKind::Move:
        AppendStatus(QStringLiteral("Trwa Twoja Tura..."));
        ApplyBoardCode(FromWire(message.body));
        AskForAttention();
        break;
    case MessageKind::Chat:
        ShowReceivedChat(QStringLiteral("Gracz2: "), message.body);
        break;
    case MessageKind::Result:
        if (message.body == "1")
            EndGame(QStringLiteral("Przegrałes!!!"));
        else if (message.body == "0")
            EndGame(QStringLiteral("Remis!!!"));
        break;
    case MessageKind::Incomplete:
    case MessageKind::Unknown:
        break;
    }
}

void TForm1::ClientSocket1Read(TObject *, TCustomWinSocket *Socket)
{
    const WireMessage message = TakeMessage(Socket);
    switch (message.kind) {
    case MessageKind::Move:
        AppendStatus(QStringLiteral("Trwa Twoja Tura..."));
        ApplyBoardCode(FromWire(message.body));
        AskForAttention();
        break;
    case MessageKind::Chat:
        ShowReceivedChat(QStringLiteral("Gracz1: "), message.body);
        break;
    case MessageKind::Result:
        EndGame(message.body == "1" ? QStringLiteral("Przegrałes!!!") : QStringLiteral("Remis!!!"));
        break;
    case MessageKind::Incomplete:
    case MessageKind::Unknown:
        break;
    }
}
