// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "platform/Codepage.h"

// Encodes the text first, then isServer picks the path: the server's connection 0 or the client
// socket.
void TForm1::SendToOpponent(const QString &text)
{
    const QByteArray bytes = ToWire(text);
    if (isServer == 1)
        ServerSocket1->Connections(0)->SendText(bytes);
    else
        ClientSocket1->Socket()->SendText(bytes);
}
