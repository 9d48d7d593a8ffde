// SPDX-License-Identifier: MIT
#pragma once

#include "network/resume/ResumeChannel.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;
class TCustomWinSocket;

// The guest's side of keeping a game across a drop (see HostResume). Right after joining it
// asks the host's page port whether the host keeps the game it joined; a host that does
// not (an old copy, one serving no page, or one that hosts another game on that address)
// never answers in kind, and nothing is sent on the game connection. After a drop it comes
// back by itself: at once, then every kMaxBackoffMilliseconds at most, until the game is
// taken up, the host refuses it or has stopped hosting, or the connection's hold runs out.
// An attempt whose connection is not up yet meanwhile is looked after by a probe of the
// page's port every kMaxBackoffMilliseconds: once a probe gets through, the attempt, whose
// own first packets went into a dead network, starts again at once.
// A guest whose asking ends without the host keeping the game says so, once a connection.
class GuestResume : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxBackoffMilliseconds = 2000;
    static constexpr int kAttemptMilliseconds = 5000;
    // Times the host is asked, right after joining, whether it keeps the game.
    static constexpr int kMostAsks = 4;

    // The game connection is kept and its side channel watched as timings say, read as they
    // are needed.
    GuestResume(TCustomWinSocket *connection, const LinkTimings *timings, QObject *parent = nullptr);
    ~GuestResume() override;

    // The game connection is up: asks the host on its page port, when that is not 0.
    void Joined(quint16 pagePort);
    // The game connection was interrupted: comes back.
    void Rejoin();
    // The game ended: nothing more is tried.
    void Stop();

signals:
    // The host will not keep this game connection across a drop: its page port refused or
    // let no channel through within kAttemptMilliseconds, or the last ask went unanswered.
    void notKept();

private:
    void ask();
    void unanswered(bool reached);
    void hello(const ChannelLine &line);
    void attempt();
    void claimed(const ChannelLine &line);
    void failedAttempt(bool refused);
    void giveUp();
    void dropAttempt();
    void probe();

    TCustomWinSocket *m_connection;
    const LinkTimings *m_timings;
    QHostAddress m_host;
    quint16 m_gamePort = 0;
    quint16 m_pagePort = 0;
    QByteArray m_secret;
    // What the game connection had sent with its binding: the host, which sends the secret
    // once it has read the binding, has taken that much when the secret comes.
    quint64 m_boundThrough = 0;
    // The host said it hosts the game port joined; such a host asks a returning guest for a
    // proof, this attempt's challenge.
    bool m_sameGame = false;
    QByteArray m_challenge;
    QPointer<ResumeChannel> m_channel;
    QPointer<QTcpSocket> m_tcp;
    QPointer<QTcpSocket> m_probe;
    QTimer m_retry;
    QTimer m_attemptLimit;
    QTimer m_probing;
    QTimer m_askAgain;
    int m_asks = 0;
    QElapsedTimer m_attemptStarted;
    int m_backoff = 0;
};
