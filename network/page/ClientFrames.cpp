// SPDX-License-Identifier: MIT
#include "network/page/ClientFrames.h"

#include <algorithm>

// Collects each frame header byte by byte and passes over the payload with Skip. The position is
// kept between calls, so a piece may end anywhere, even inside a header.
bool ClientFrames::Take(QByteArrayView bytes)
{
    while (!bytes.isEmpty() && !m_unmasked) {
        if (m_payloadLeft > 0) {
            bytes = bytes.sliced(Skip(bytes.size()));
            continue;
        }
        m_header[size_t(m_headerBytes++)] = static_cast<unsigned char>(bytes.front());
        bytes = bytes.sliced(1);
        if (m_headerBytes < 2)
            continue;
        if ((m_header[1] & 0x80) == 0) {
            m_unmasked = true;
            break;
        }
        const unsigned length = m_header[1] & 0x7f;
        const qsizetype lengthBytes = length == 126 ? 2 : length == 127 ? 8 : 0;
        // A second byte of 0xFE gives length 126, so the header is whole at 2 + 2 + 4 = 8 bytes.
        if (m_headerBytes < 2 + lengthBytes + 4)
            continue;
        quint64 payload = length < 126 ? length : 0;
        for (qsizetype n = 0; n < lengthBytes; ++n)
            payload = payload << 8 | m_header[size_t(2 + n)];
        m_payloadLeft = payload;
        m_headerBytes = 0;
    }
    return !m_unmasked;
}

qsizetype ClientFrames::Skip(qsizetype count)
{
    // Compared unsigned, as a 64-bit length may exceed qsizetype.
    const qsizetype skipped = qsizetype(std::min<quint64>(m_payloadLeft, quint64(count)));
    m_payloadLeft -= quint64(skipped);
    return skipped;
}
