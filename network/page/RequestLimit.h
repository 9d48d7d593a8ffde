// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Watches the bytes a client sends to the page's port before they reach the HTTP server,
// which keeps a request whole, body and all, until it is complete. The page is fetched
// with bodiless GETs only, so what is let through is bounded: each request's header by
// kMaxHeaderBytes, a connection by kMaxRequests, and a request that announces a body
// (Content-Length other than 0, or Transfer-Encoding) is refused as soon as its header
// is whole, before any of it reaches the server.
class RequestLimit {
public:
    static constexpr qsizetype kMaxHeaderBytes = 16 * 1024;
    static constexpr int kMaxRequests = 32;

    enum class Verdict { Pass, HeaderTooLarge, HasBody, TooManyRequests };

    // The verdict on the bytes that arrived next; once refused, every later call refuses.
    Verdict Take(QByteArrayView bytes);
    bool Refused() const { return m_refused != Verdict::Pass; }
    // A whole request asked for the connection to end with its answer: an HTTP/1.0 one that
    // did not ask to be kept alive, or one with "Connection: close".
    bool EndsWithAnswer() const { return m_endsWithAnswer; }

private:
    Verdict Judge(QByteArrayView header);

    // The current request's header so far.
    QByteArray m_header;
    int m_requests = 0;
    Verdict m_refused = Verdict::Pass;
    bool m_endsWithAnswer = false;
};
