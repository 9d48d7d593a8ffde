// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cstddef>
#include <cstdint>

// How a fuzz input becomes the reads a connection delivers: the first byte, modulo 16,
// is the number of cuts; each of the next that many bytes is the length of one read;
// whatever follows is the stream itself, and what the cuts leave over is the last read.
// Empty reads are skipped: a socket never announces zero bytes.
inline QList<QByteArray> SplitIntoReads(const std::uint8_t *data, std::size_t size)
{
    QList<QByteArray> reads;
    if (size == 0)
        return reads;
    const std::size_t cuts = data[0] % 16;
    const std::size_t header = std::min(size, 1 + cuts);
    const char *stream = reinterpret_cast<const char *>(data) + header;
    std::size_t left = size - header;
    for (std::size_t n = 1; n < header && left > 0; ++n) {
        const std::size_t length = std::min<std::size_t>(data[n], left);
        if (length > 0)
            reads.append(QByteArray(stream, qsizetype(length)));
        stream += length;
        left -= length;
    }
    if (left > 0)
        reads.append(QByteArray(stream, qsizetype(left)));
    return reads;
}
