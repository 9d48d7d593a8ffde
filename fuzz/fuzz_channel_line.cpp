// SPDX-License-Identifier: MIT
// Reads the fuzzer's bytes as one line of the side channel, as a text frame brings it, and
// checks that a line read as a kind is exactly what writing that kind gives; then writes
// every kind with the bytes as its argument and checks that it reads back as written.
#include "network/resume/ChannelLine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

[[noreturn]] void Fail(const char *what, const QByteArray &line, const ChannelLine &parsed)
{
    std::fprintf(stderr, "fuzz_channel_line: %s\n  line (%lld bytes): %s\n  kind %d, argument %s\n", what,
                 qlonglong(line.size()), line.toHex(' ').constData(), int(parsed.kind), parsed.argument.toHex(' ').constData());
    std::abort();
}

// The parser sees the bytes in a block of exactly their size, so that reading past the
// end is caught by AddressSanitizer rather than hidden by a buffer's spare capacity.
ChannelLine ParseExact(const QByteArray &line)
{
    if (line.isEmpty())
        return ParseChannelLine(QByteArrayView());
    const auto exact = std::make_unique<char[]>(std::size_t(line.size()));
    std::copy(line.cbegin(), line.cend(), exact.get());
    return ParseChannelLine(QByteArrayView(exact.get(), line.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray line(reinterpret_cast<const char *>(data), qsizetype(size));
    const ChannelLine parsed = ParseExact(line);
    if (parsed.kind == ChannelLineKind::Unknown) {
        if (!parsed.argument.isEmpty())
            Fail("an unknown line has an argument", line, parsed);
    } else if (parsed.kind < ChannelLineKind::Token || parsed.kind > ChannelLineKind::Unknown) {
        Fail("a kind outside the enumeration", line, parsed);
    } else if (ChannelLineText(parsed.kind, parsed.argument) != line) {
        Fail("the line is not what writing its kind and argument gives", line, parsed);
    }
    if (parsed.Number() && parsed.argument.isEmpty())
        Fail("no argument reads as a number", line, parsed);
    for (int kind = int(ChannelLineKind::Token); kind < int(ChannelLineKind::Unknown); ++kind) {
        const auto written = ChannelLineKind(kind);
        const ChannelLine again = ParseChannelLine(ChannelLineText(written, line));
        const QByteArray argument = TakesArgument(written) ? line : QByteArray();
        if (again.kind != written || again.argument != argument)
            Fail("a written line does not read back as written", line, again);
    }
    return 0;
}
