// SPDX-License-Identifier: MIT
#pragma once

#include "support/PeerLink.h"
#include "support/Timeouts.h"

#include <QList>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>

class TCustomWinSocket;

// The other player's copy of the program in a process of its own (support/Player.cpp),
// which can be stopped and continued as a laptop's lid stops and wakes its computer. What
// it prints is read as it comes, each line with the moment it was read.
class PlayerProcess : public QObject {
public:
    using Clock = std::chrono::steady_clock;
    struct Line {
        QString text;
        Clock::time_point at;
    };

    // Hosts on the ports given, or joins the host at address, both with that hold and silence.
    // A host asks the router for its ports where told to, as the program does.
    static std::unique_ptr<PlayerProcess> host(quint16 gamePort, quint16 pagePort, int holdMilliseconds,
                                               int silenceMilliseconds, bool askRouter = false);
    static std::unique_ptr<PlayerProcess> join(const QString &address, quint16 gamePort, quint16 pagePort,
                                               int holdMilliseconds, int silenceMilliseconds);
    // Kills the process, stopped or not.
    ~PlayerProcess() override;

    void command(const QString &line);
    // SIGSTOP and SIGCONT.
    void stop();
    void resume();
    void sendSignal(int number);
    // Once the process has ended: its exit code, or -1 when it crashed or did not end in time.
    int waitForExit(int timeout = kTimeout);

    const QList<Line> &lines() const { return m_lines; }
    // The index of the first line from the index from on that starts with start, once there
    // is one; -1 when none came in time or the process ended first.
    qsizetype waitFor(const QString &start, qsizetype from = 0, int timeout = kTimeout);
    // The lines from the index from on that start with prefix, without it.
    QStringList texts(const QString &prefix, qsizetype from = 0) const;
    // The captions and the enabled cells, as "....X.... 111101111"; empty when no answer came.
    QString board();
    // Everything it printed, for a failure's message.
    QString transcript() const;

private:
    explicit PlayerProcess(const QStringList &arguments);
    void read();

    QProcess m_process;
    QByteArray m_partial;
    QList<Line> m_lines;
};

// A game between a window of this process and a player process in the other role, over
// loopback, both ends keeping it across a drop with the hold and silence given, players'
// own by default.
struct ProcessGame {
    explicit ProcessGame(Side processSide, int holdMilliseconds = 120000, int silenceMilliseconds = 9000);

    // Joins the two; true once both can take the game up again after a drop.
    bool start();
    // The window's game connection, or nullptr.
    TCustomWinSocket *windowConnection() const;

    Side processSide;
    int holdMilliseconds;
    int silenceMilliseconds;
    quint16 gamePort = 0;
    quint16 pagePort = 0;
    std::unique_ptr<TForm1> window;
    std::unique_ptr<PlayerProcess> player;
};
