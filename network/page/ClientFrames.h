// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>

#include <array>

// Follows the WebSocket frames a client sends, through the bytes as they arrive in pieces of
// any size, for the one rule the WebSocket library does not check: a client masks every
// frame, so that nothing it sends can pass for bytes of another protocol on the path.
class ClientFrames {
public:
    // False once any frame so far came unmasked; every later call is false too.
    bool Take(QByteArrayView bytes);
    // Passes over up to count bytes of the current frame's payload, which need not be seen;
    // how many it passed over.
    qsizetype Skip(qsizetype count);

private:
    // The frame header read so far: 2 bytes, an extended length of up to 8 and a mask of 4.
    std::array<unsigned char, 14> m_header {};
    qsizetype m_headerBytes = 0;
    quint64 m_payloadLeft = 0;
    bool m_unmasked = false;
};
