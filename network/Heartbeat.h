// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Keeps a connection's pulse: asks for a ping every so often, and says when nothing was
// heard for the silence allowed. The silence is looked at often, so that a drop is noticed
// within a moment of the silence allowed after the last thing heard.
class Heartbeat : public QObject {
    Q_OBJECT

public:
    static constexpr int kLookMilliseconds = 250;
    // A few pings within the silence allowed: one lost in a busy moment costs nothing.
    static constexpr int kPingsPerSilence = 4;

    struct Cadence {
        int pingMilliseconds = 0;
        int silenceMilliseconds = 0;
        bool operator==(const Cadence &) const = default;
    };
    // Between games a link is pinged rarely, so that a phone's radio may sleep, and counts
    // as gone once two such pings went unanswered.
    static constexpr int kIdlePingMilliseconds = 25000;
    static constexpr int kIdleSilenceMilliseconds = 3 * kIdlePingMilliseconds;

    // kPingsPerSilence pings within the silence.
    static constexpr Cadence Within(int silenceMilliseconds)
    {
        return {silenceMilliseconds / kPingsPerSilence, silenceMilliseconds};
    }

    explicit Heartbeat(Cadence cadence, QObject *parent = nullptr);
    explicit Heartbeat(int silenceMilliseconds, QObject *parent = nullptr);

    void Start();
    void Stop();
    // Something came from the other end.
    void Heard();
    // The silence allowed counts afresh from now, and a ping already due by the new cadence
    // goes at once: a link that died under a lighter cadence is found within the new silence.
    void SetCadence(const Cadence &cadence);

signals:
    void pingDue();
    void wentSilent();

private:
    void look();

    Cadence m_cadence;
    QElapsedTimer m_heard;
    QElapsedTimer m_pinged;
    QTimer m_look;
};
