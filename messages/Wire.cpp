// SPDX-License-Identifier: MIT
#include "messages/Wire.h"

#include <algorithm>

namespace {

constexpr qsizetype kPrefixLength = 2;
constexpr qsizetype kMoveLength = 11;
constexpr qsizetype kResultLength = 3;
constexpr qsizetype kBindLength = kBindMessageLength;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Bytes a message with this first byte takes at least: all of a move or a result, the
// prefix of a chat.
qsizetype fixedLength(char first)
{
    switch (first) {
    case '1': return kMoveLength;
    case '2': return kPrefixLength;
    case '3': return kResultLength;
    case '4': return kBindLength;
    default: return 0;
    }
}

// Whether the bytes after the prefix, up to a fixed length, are all digits.
bool digitsUpTo(QByteArrayView bytes, qsizetype length)
{
    return std::all_of(bytes.begin() + kPrefixLength, bytes.begin() + std::min(bytes.size(), length), isDigit);
}

// Whether the bytes begin with a whole message start: a move's prefix and nine digits, a
// chat's prefix, a result's prefix and a byte other than "$", or a binding's prefix and
// forty digits.
bool startsWholeMessage(QByteArrayView bytes)
{
    if (bytes.size() < kPrefixLength || bytes[1] != '$')
        return false;
    switch (bytes[0]) {
    case '1':
        return bytes.size() >= kMoveLength && digitsUpTo(bytes, kMoveLength);
    case '4':
        return bytes.size() >= kBindLength && digitsUpTo(bytes, kBindLength);
    case '2':
        return true;
    case '3':
        return bytes.size() >= kResultLength && bytes[2] != '$';
    default:
        return false;
    }
}

// Whether the bytes could still become the start of a message as more of them arrive.
bool mayStartMessage(QByteArrayView bytes)
{
    const char first = bytes[0];
    if (fixedLength(first) == 0)
        return false;
    if (bytes.size() == 1)
        return true;
    if (bytes[1] != '$')
        return false;
    if (first == '1' || first == '4')
        return digitsUpTo(bytes, fixedLength(first));
    return first == '2' || bytes.size() < kResultLength || bytes[2] != '$';
}

WireMessage unknown(QByteArrayView received)
{
    qsizetype at = 1;
    while (at < received.size() && !mayStartMessage(received.sliced(at)))
        ++at;
    return {MessageKind::Unknown, at, {}};
}

WireMessage message(MessageKind kind, QByteArrayView received, qsizetype length)
{
    return {kind, length, received.sliced(kPrefixLength, length - kPrefixLength).toByteArray()};
}

} // namespace

QString MoveMessage(const QString &boardCode)
{
    return QStringLiteral("1$") + boardCode;
}

QString ChatMessage(const QString &text)
{
    return QStringLiteral("2$") + text;
}

QString ResultMessage(bool senderWon)
{
    return senderWon ? QStringLiteral("3$1") : QStringLiteral("3$0");
}

qsizetype GluedMoveAt(QByteArrayView chatText, QByteArrayView board, char opponentDigit)
{
    const qsizetype at = chatText.size() - kMoveLength;
    if (at <= 0 || board.size() != kMoveLength - kPrefixLength)
        return -1;
    const QByteArrayView move = chatText.sliced(at);
    if (!move.startsWith("1$"))
        return -1;
    int marked = 0;
    for (qsizetype cell = 0; cell < board.size(); ++cell) {
        const char was = board[cell];
        const char is = move[kPrefixLength + cell];
        if (is == was)
            continue;
        if (was != '0' || is != opponentDigit)
            return -1;
        ++marked;
    }
    return marked == 1 ? at : -1;
}

WireMessage ParseMessage(QByteArrayView received, qsizetype waited)
{
    const qsizetype size = received.size();
    if (size == 0)
        return {};
    const char kind = received[0];
    if (waited > 0) {
        for (qsizetype at = waited; at < std::min(size, fixedLength(kind)); ++at) {
            if (startsWholeMessage(received.sliced(at)))
                return {MessageKind::Unknown, at, {}};
        }
    }
    if (fixedLength(kind) == 0)
        return unknown(received);
    if (size < kPrefixLength)
        return {};
    if (received[1] != '$')
        return unknown(received);
    switch (kind) {
    case '1':
        return size < kMoveLength ? WireMessage {} : message(MessageKind::Move, received, kMoveLength);
    case '2':
        return message(MessageKind::Chat, received, size);
    case '4':
        if (!digitsUpTo(received, kBindLength))
            return unknown(received);
        return size < kBindLength ? WireMessage {} : message(MessageKind::Bind, received, kBindLength);
    default:
        return size < kResultLength ? WireMessage {} : message(MessageKind::Result, received, kResultLength);
    }
}

bool IsPageMessage(QByteArrayView frame)
{
    const WireMessage parsed = ParseMessage(frame);
    const bool sentByPages = parsed.kind == MessageKind::Move || parsed.kind == MessageKind::Chat || parsed.kind == MessageKind::Result;
    return sentByPages && parsed.length == frame.size();
}
