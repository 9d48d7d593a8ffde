// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Keeps a connection's pulse: asks for a ping a few times within the silence allowed, and
// says when nothing was heard for that long. The silence is looked at often, so that a
// drop is noticed within a moment of the silence allowed after the last thing heard.
class Heartbeat : public QObject {
    Q_OBJECT

public:
    static constexpr int kLookMilliseconds = 250;

    explicit Heartbeat(int silenceMilliseconds, QObject *parent = nullptr);

    void Start();
    void Stop();
    // Something came from the other end.
    void Heard();

signals:
    void ping();
    void silent();

private:
    void look();

    int m_silenceMilliseconds;
    QElapsedTimer m_heard;
    QElapsedTimer m_pinged;
    QTimer m_look;
};
