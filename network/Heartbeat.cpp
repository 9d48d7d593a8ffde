// SPDX-License-Identifier: MIT
#include "network/Heartbeat.h"

Heartbeat::Heartbeat(Cadence cadence, QObject *parent)
    : QObject(parent)
    , m_cadence(cadence)
{
    connect(&m_look, &QTimer::timeout, this, &Heartbeat::look);
}

Heartbeat::Heartbeat(int silenceMilliseconds, QObject *parent)
    : Heartbeat(Within(silenceMilliseconds), parent)
{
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

void Heartbeat::SetCadence(const Cadence &cadence)
{
    if (cadence == m_cadence)
        return;
    m_cadence = cadence;
    // While stopped only the cadence is stored; Start() restarts both clocks anyway.
    if (!m_look.isActive())
        return;
    // Otherwise 20 s of quiet allowed under a 75 s silence would count as a drop at once when the
    // new silence is 10 s.
    m_heard.start();
    look();
}

void Heartbeat::look()
{
    if (m_heard.hasExpired(m_cadence.silenceMilliseconds)) {
        // Stopping comes first, so a slot that calls Start() again is not undone.
        Stop();
        emit wentSilent();
    } else if (m_pinged.hasExpired(m_cadence.pingMilliseconds)) {
        m_pinged.start();
        emit pingDue();
    }
}
