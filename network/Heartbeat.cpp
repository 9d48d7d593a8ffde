// SPDX-License-Identifier: MIT
#include "network/Heartbeat.h"

Heartbeat::Heartbeat(int silenceMilliseconds, QObject *parent)
    : QObject(parent)
    , m_silenceMilliseconds(silenceMilliseconds)
{
    connect(&m_look, &QTimer::timeout, this, &Heartbeat::look);
}

void Heartbeat::Start()
{
    m_heard.start();
    m_pinged.start();
    m_look.start(kLookMilliseconds);
}

void Heartbeat::Stop()
{
    m_look.stop();
}

void Heartbeat::Heard()
{
    m_heard.start();
}

void Heartbeat::look()
{
    // A few pings within the silence allowed: one lost in a busy moment costs nothing.
    constexpr int kPingsPerSilence = 4;
    if (m_heard.hasExpired(m_silenceMilliseconds)) {
        Stop();
        emit silent();
    } else if (m_pinged.hasExpired(m_silenceMilliseconds / kPingsPerSilence)) {
        m_pinged.start();
        emit ping();
    }
}
