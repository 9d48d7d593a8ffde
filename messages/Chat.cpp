#include "app/Unit1.h"

#include "platform/Codepage.h"

namespace {

// A peer's text is shown as one line: a control character appears as its visible
// picture (U+2400 block) or as the replacement character, never as a line break.
QString VisibleLine(const QString &text)
{
    QString line = text;
    for (QChar &c : line) {
        const char16_t code = c.unicode();
        if (code < 0x20)
            c = QChar(char16_t(0x2400 + code));
        else if (code == 0x7f)
            c = QChar(char16_t(0x2421));
        else if (c.category() == QChar::Other_Control || code == 0x2028 || code == 0x2029)
            c = QChar(QChar::ReplacementCharacter);
    }
    return line;
}

} // namespace

void TForm1::ShowReceivedChat(const QString &name, const QByteArray &text)
{
    AppendChat(name + VisibleLine(FromWire(text)));
}

void TForm1::bSendTextClick(TObject *)
{
    const QString text = Edit1->text();
    if (text.isEmpty())
        return;
    // The line shows what the opponent will read: characters Windows-1250 lacks as "?".
    const QString sent = FromWire(ToWire(text));
    AppendChat((isServer == 1 ? QStringLiteral("Gracz1: ") : QStringLiteral("Gracz2: ")) + VisibleLine(sent));
    SendToOpponent(QStringLiteral("2$") + text);
    Edit1->clear();
}
