// SPDX-License-Identifier: MIT
// Feeds the fuzzer's bytes, cut into reads, to the wire parser the way the reception
// does: each read is appended to what is still waiting, then messages are taken one at
// a time until the parser asks for more bytes, remembering how many were waiting then.
#include "Reads.h"

#include "messages/Wire.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool StartsAMessage(char c)
{
    return c == '1' || c == '2' || c == '3' || c == '4';
}

// A binding is "4$" and forty digits: anything else after its prefix ends it.
bool BindingDigitsSoFar(const QByteArray &waiting)
{
    const QByteArray digits = waiting.mid(2, kBindTokenLength);
    return std::all_of(digits.cbegin(), digits.cend(), [](char c) { return c >= '0' && c <= '9'; });
}

[[noreturn]] void Fail(const char *what, const QByteArray &waiting, const WireMessage &message)
{
    std::fprintf(stderr, "fuzz_wire: %s\n  waiting (%lld bytes): %s\n  kind %d, length %lld, body %s\n", what,
                 qlonglong(waiting.size()), waiting.toHex(' ').constData(), int(message.kind),
                 qlonglong(message.length), message.body.toHex(' ').constData());
    std::abort();
}

// The parser sees the bytes in a block of exactly their size, so that reading past the
// end is caught by AddressSanitizer rather than hidden by a buffer's spare capacity.
WireMessage ParseExact(const QByteArray &waiting, qsizetype waited)
{
    if (waiting.isEmpty())
        return ParseMessage(QByteArrayView(), waited);
    const auto exact = std::make_unique<char[]>(std::size_t(waiting.size()));
    std::copy(waiting.cbegin(), waiting.cend(), exact.get());
    return ParseMessage(QByteArrayView(exact.get(), waiting.size()), waited);
}

// waited: how many bytes were there when the message at the start was first found
// incomplete, 0 if it never was.
void Check(const QByteArray &waiting, qsizetype waited, const WireMessage &message)
{
    const auto check = [&](bool holds, const char *what) {
        if (!holds)
            Fail(what, waiting, message);
    };
    const qsizetype size = waiting.size();
    switch (message.kind) {
    case MessageKind::Incomplete:
        check(message.length == 0 && message.body.isEmpty(), "an incomplete message takes bytes");
        // Only the start of a known message may wait for more.
        check(size == 0 || (size == 1 && StartsAMessage(waiting[0]))
                  || (waiting.startsWith("1$") && size < 11) || (waiting.startsWith("3$") && size < 3)
                  || (waiting.startsWith("4$") && size < 2 + kBindTokenLength && BindingDigitsSoFar(waiting)),
              "waits although no known message can start here");
        return;
    case MessageKind::Move:
        check(message.length == 11, "a move is not eleven bytes");
        check(waiting.startsWith("1$"), "a move without its prefix");
        break;
    case MessageKind::Chat:
        check(message.length == size, "a chat line does not take everything that arrived");
        check(waiting.startsWith("2$"), "a chat line without its prefix");
        break;
    case MessageKind::Result:
        check(message.length == 3, "a result is not three bytes");
        check(waiting.startsWith("3$"), "a result without its prefix");
        break;
    case MessageKind::Bind:
        check(message.length == 2 + kBindTokenLength, "a binding is not forty-two bytes");
        check(waiting.startsWith("4$") && BindingDigitsSoFar(waiting), "a binding without its prefix and digits");
        break;
    case MessageKind::Unknown:
        check(message.length > 0 && message.length <= size && message.body.isEmpty(),
              "unknown bytes are outside what arrived");
        // Dropping stops where a message may begin.
        check(message.length == size || StartsAMessage(waiting[message.length]), "dropping stops inside unknown bytes");
        // A known start is dropped only when it waited and a message began in what came since.
        check(!StartsAMessage(waiting[0]) || (size > 1 && waiting[1] != '$') || (waited > 0 && message.length >= waited)
                  || (waiting.startsWith("4$") && !BindingDigitsSoFar(waiting)),
              "known bytes are dropped as unknown");
        return;
    default:
        check(false, "a kind outside the enumeration");
    }
    check(message.length > 0 && message.length <= size, "the length is outside what arrived");
    check(message.body == waiting.mid(2, message.length - 2), "the body is not the bytes after the prefix");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QByteArray waiting;
    qsizetype waited = 0;
    qsizetype arrived = 0;
    qsizetype taken = 0;
    for (const QByteArray &read : SplitIntoReads(data, size)) {
        waiting += read;
        arrived += read.size();
        // Every message takes at least one byte, so this many rounds is always enough.
        qsizetype rounds = waiting.size() + 1;
        for (;;) {
            const WireMessage message = ParseExact(waiting, waited);
            Check(waiting, waited, message);
            if (message.kind == MessageKind::Incomplete) {
                if (waited == 0)
                    waited = waiting.size();
                break;
            }
            waited = 0;
            if (--rounds == 0)
                Fail("the reading loop does not end", waiting, message);
            waiting.remove(0, message.length);
            taken += message.length;
        }
    }
    if (taken + waiting.size() != arrived)
        Fail("bytes were lost or invented", waiting, WireMessage {});
    return 0;
}
