// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "game/Players.h"
#include "messages/Wire.h"
#include "platform/Codepage.h"

namespace {

// Longer chat texts are shown cut, with "…": a line of megabytes would stall the log's
// layout and memory for nothing a person can read.
constexpr qsizetype kLongestShownText = 2000;

// The chat-log form of a text as it travels: one line, whatever it holds. A control
// character shows as its visible picture (U+2400 block) or as the replacement character,
// never as a line break, so a peer cannot forge lines of the log.
QString ShownText(const QByteArray &wireText)
{
    QString line = FromWire(wireText.left(kLongestShownText));
    for (QChar &c : line) {
        const char16_t code = c.unicode();
        if (code < 0x20)
            c = QChar(char16_t(0x2400 + code));
        else if (code == 0x7f)
            c = QChar(char16_t(0x2421));
        else if (c.category() == QChar::Other_Control)
            c = QChar(QChar::ReplacementCharacter);
    }
    if (wireText.size() > kLongestShownText)
        line += QChar(0x2026);
    return line;
}

// "Gracz1: " or "Gracz2: " and the text, alike in both chat logs.
QString ChatLine(const Player &writer, const QByteArray &wireText)
{
    return writer.name + QStringLiteral(": ") + ShownText(wireText);
}

} // namespace

void TForm1::ShowReceivedChat(const QByteArray &text)
{
    const QString line = ChatLine(OpponentOf(isServer), text);
    AppendChat(line);
    Announce(line);
    AskForAttention();
}

// Typed while the connection was down, or still waiting for the one before to be taken.
void TForm1::MarkUndelivered(const TCustomWinSocket *socket)
{
    for (const QByteArray &sent : socket->Undelivered()) {
        const WireMessage message = ParseMessage(sent);
        if (message.kind == MessageKind::Chat)
            AppendChat(QStringLiteral("Nie dotarło do przeciwnika: ") + ChatLine(LocalPlayer(isServer), message.body));
    }
}

void TForm1::bSendTextClick(TObject *)
{
    const QString text = Edit1->text();
    if (text.isEmpty())
        return;
    // The line shows what the opponent will read, characters Windows-1250 lacks as "?".
    AppendChat(ChatLine(LocalPlayer(isServer), ToWire(text)));
    SendToOpponent(ChatMessage(text));
    Edit1->clear();
}
