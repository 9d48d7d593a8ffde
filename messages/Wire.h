// SPDX-License-Identifier: MIT
#pragma once

#include "network/resume/Binding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The game's messages, as they travel (Windows-1250 bytes, no framing):
//   "1$" + nine-digit board code   a move, eleven bytes
//   "2$" + text                    a chat line, running to the end of what has arrived
//   "3$" + one byte                a result, three bytes
//   "4$" + forty digits            a guest binding its connection to the side channel on
//                                  which a host offered to keep the game across a drop;
//                                  sent only to a host that made the offer
// Bytes that start no message are dropped up to the next place where one may begin.
// The writing side builds the texts below; the reading side is ParseMessage.

// "1$" and the board code: the game goes on.
QString MoveMessage(const QString &boardCode);
// "2$" and the chat text.
QString ChatMessage(const QString &text);
// "3$1" when the sender has won, "3$0" for a draw.
QString ResultMessage(bool senderWon);
// "4$" and the host's forty-digit token: BindMessage (network/resume/Binding.h).

// Where a move glued to the end of a chat text begins, as TCP joins two writes of an earlier
// copy into one read: a whole move whose board is `board` with one more mark, the opponent's
// digit in a cell that is empty. -1 when the text ends in no such move, or is nothing else.
qsizetype GluedMoveAt(QByteArrayView chatText, QByteArrayView board, char opponentDigit);

enum class MessageKind {
    Incomplete, // nothing to act on yet: wait for more bytes
    Move,
    Chat,
    Result,
    Bind,
    Unknown,    // starts no known message: dropped
};

struct WireMessage {
    MessageKind kind = MessageKind::Incomplete;
    qsizetype length = 0; // bytes the message takes from the start of the input
    QByteArray body;      // the bytes after the two-byte prefix
};

// Enough bytes to tell any message apart, and all of a move, a result or a binding.
inline constexpr qsizetype kLongestFixedMessage = kBindMessageLength;
// Enough bytes for ParseMessage to judge the message at the start, a whole move that
// begins inside a waiting message included.
inline constexpr qsizetype kBytesToJudge = 2 * kLongestFixedMessage;

// Reads the message at the start of the bytes received so far. waited is how many of them
// were there when the message at the start was last found incomplete (0 if it never was):
// when a whole message begins in the bytes that came since, inside what the waiting one
// would take, the waiting bytes were the tail of something else and are dropped.
WireMessage ParseMessage(QByteArrayView received, qsizetype waited = 0);
// Whether the bytes are exactly one message a page may send: a move, a chat line or a
// result. A binding is a guest copy's, on its own game connection: a page that sent one
// would bind its connection to a side channel nobody reads.
bool IsPageMessage(QByteArrayView frame);
