// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>

// Arrivals that each are read as one, in order, counted in bytes: a reader takes bytes from
// the first until it is used up.
class MessageQueue {
public:
    void Append(const QByteArray &bytes)
    {
        m_messages.append(bytes);
        m_bytes += bytes.size();
    }
    bool IsEmpty() const { return m_messages.isEmpty(); }
    qsizetype Bytes() const { return m_bytes; }
    qsizetype Count() const { return m_messages.size(); }
    const QByteArray &First() const { return m_messages.constFirst(); }
    // Takes up to count bytes of the first; returns how many it took.
    qsizetype Take(qsizetype count)
    {
        QByteArray &first = m_messages.first();
        count = qMin(count, first.size());
        first.remove(0, count);
        m_bytes -= count;
        if (first.isEmpty())
            m_messages.removeFirst();
        return count;
    }
    void Clear()
    {
        m_messages.clear();
        m_bytes = 0;
    }

private:
    QList<QByteArray> m_messages;
    qsizetype m_bytes = 0;
};
