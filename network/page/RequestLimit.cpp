// SPDX-License-Identifier: MIT
#include "network/page/RequestLimit.h"

#include <algorithm>

namespace {

// Where the header ends: just past its first empty line (a line ends in LF, with or
// without CR); -1 while it has not ended. The search starts at `from`.
qsizetype HeaderEnd(QByteArrayView text, qsizetype from)
{
    for (qsizetype lf = text.indexOf('\n', from); lf >= 0; lf = text.indexOf('\n', lf + 1)) {
        if (lf + 1 < text.size() && text[lf + 1] == '\n')
            return lf + 2;
        if (lf + 2 < text.size() && text[lf + 1] == '\r' && text[lf + 2] == '\n')
            return lf + 3;
    }
    return -1;
}

} // namespace

RequestLimit::Verdict RequestLimit::Take(QByteArrayView bytes)
{
    qsizetype from = 0;
    while (!Refused() && from < bytes.size()) {
        const qsizetype room = kMaxHeaderBytes + 1 - m_header.size();
        const QByteArrayView piece = bytes.sliced(from, std::min(room, bytes.size() - from));
        // The empty line may begin in what came before.
        const qsizetype searchFrom = std::max<qsizetype>(0, m_header.size() - 2);
        const qsizetype before = m_header.size();
        m_header += piece;
        const qsizetype end = HeaderEnd(m_header, searchFrom);
        if (end < 0) {
            if (m_header.size() > kMaxHeaderBytes)
                m_refused = Verdict::HeaderTooLarge;
            break;
        }
        // Seen to its end within one byte more than it may hold, which tells a header too long.
        if (end > kMaxHeaderBytes) {
            m_refused = Verdict::HeaderTooLarge;
            break;
        }
        from += end - before;
        m_refused = Judge(QByteArrayView(m_header).first(end));
        m_header.clear();
    }
    if (Refused())
        m_header.clear();
    return m_refused;
}

RequestLimit::Verdict RequestLimit::Judge(QByteArrayView header)
{
    if (++m_requests > kMaxRequests)
        return Verdict::TooManyRequests;
    // The request line comes first; no field name holds a line break, so each line is
    // tried as a field.
    const qsizetype firstEnd = header.indexOf('\n');
    bool ends = header.first(firstEnd < 0 ? header.size() : firstEnd).trimmed().endsWith("HTTP/1.0");
    for (qsizetype start = 0; start < header.size();) {
        qsizetype end = header.indexOf('\n', start);
        if (end < 0)
            end = header.size();
        const QByteArrayView line = header.sliced(start, end - start);
        start = end + 1;
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.first(colon).trimmed().toByteArray().toLower();
        if (name == "transfer-encoding" || (name == "content-length" && line.sliced(colon + 1).trimmed() != "0"))
            return Verdict::HasBody;
        if (name == "connection") {
            const QByteArray value = line.sliced(colon + 1).toByteArray().toLower();
            ends = value.contains("close") || (ends && !value.contains("keep-alive"));
        }
    }
    m_endsWithAnswer = m_endsWithAnswer || ends;
    return Verdict::Pass;
}
