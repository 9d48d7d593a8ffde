#include "messages/Wire.h"

namespace {

constexpr qsizetype kPrefixLength = 2;
constexpr qsizetype kMoveLength = kLongestFixedMessage;
constexpr qsizetype kResultLength = 3;

WireMessage message(MessageKind kind, QByteArrayView received, qsizetype length)
{
    return {kind, length, received.sliced(kPrefixLength, length - kPrefixLength).toByteArray()};
}

} // namespace

WireMessage ParseMessage(QByteArrayView received)
{
    const qsizetype size = received.size();
    if (size == 0)
        return {};
    const char kind = received[0];
    if (kind != '1' && kind != '2' && kind != '3')
        return {MessageKind::Unknown, size, {}};
    if (size < kPrefixLength)
        return {};
    if (received[1] != '$')
        return {MessageKind::Unknown, size, {}};
    switch (kind) {
    case '1':
        return size < kMoveLength ? WireMessage {} : message(MessageKind::Move, received, kMoveLength);
    case '2':
        return message(MessageKind::Chat, received, size);
    default:
        return size < kResultLength ? WireMessage {} : message(MessageKind::Result, received, kResultLength);
    }
}
