// SPDX-License-Identifier: MIT
#pragma once

#include "network/Heartbeat.h"
#include "network/resume/ChannelLine.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>

class QWebSocket;
class TCustomWinSocket;

// The side channel two copies keep beside a game connection that can be taken up again
// after a drop: a WebSocket on the host's page port, never the game connection itself,
// which carries only the game's messages. Lines of ASCII text (ChannelLine) go both ways:
//   host to guest  "token T"     bind the game connection with "4$T" (T: forty digits)
//                  "secret S"    the proof that takes the game back after a drop
//                  "challenge C" a claim that proves itself is heard: prove you know the secret
//                  "taken N"     a claim is heard: the host had taken N bytes
//                  "resumed"     the game is taken up over the connection bound last
//                  "game P"      this host hosts the game port P that the guest asked about
//                                with "/resume?game=P": the token is for that game
//   guest to host  "proof P"     the answer to the challenge (ResumeProof)
//                  "sent"        the guest's sends the host lacked have all gone
//   both ways      "ack N"       this end has taken N bytes of the game connection; between
//                                ends that told each other of P, sent as each message is
//                                taken and by the guest once it has the secret, and the
//                                game connection paced by it; the guest counts what it sent
//                                up to its binding as taken once the secret comes
//                  "bye"         this end leaves on purpose: its game connection closes too
// and, while a game is claimed, binary frames: each a send of the game connection that the
// other end lacks, in order, to be read as it was sent.
// Both ends ping, each as often as its own side needs: during a game a few times within
// silenceMilliseconds, between games rarely. A channel that hears nothing for the silence
// allowed, or that breaks
// without a "bye", is gone, and the connection it watches is interrupted; so is one that
// closes in order without a "bye", as the end that stayed awake closes it when the other
// end's computer slept.
// How long a dropped game waits to be taken up, counted from the last word heard.
inline constexpr int kHoldMilliseconds = 120000;

// How a game's links that may drop are watched and held, the copies' side channel and the
// page's WebSocket alike: one set of times for a window, whichever role it plays.
struct LinkTimings {
    int holdMilliseconds = kHoldMilliseconds;
    // How long a link may stay silent during a game, pings unanswered, before it counts as
    // gone.
    int silenceMilliseconds = 9000;
    // Between games links are pinged rarely.
    int idlePingMilliseconds = Heartbeat::kIdlePingMilliseconds;
    int idleSilenceMilliseconds = Heartbeat::kIdleSilenceMilliseconds;

    Heartbeat::Cadence Playing() const { return Heartbeat::Within(silenceMilliseconds); }
    Heartbeat::Cadence BetweenGames() const { return {idlePingMilliseconds, idleSilenceMilliseconds}; }
};

// What proves that a returning guest knows the secret, for one challenge of the host's: a
// recording of it proves nothing for the next challenge.
QByteArray ResumeProof(const QByteArray &secret, const QByteArray &challenge);
// The secret after a return made with that challenge, the same on both ends without
// travelling.
QByteArray NextSecret(const QByteArray &secret, const QByteArray &challenge);

class ResumeChannel : public QObject {
    Q_OBJECT

public:
    // Close code for a claim or a binding the host refuses; it says nothing of why.
    static constexpr int kRefusedCloseCode = 4001;
    // Close code for a claim while the kept connection is still heard from: whoever claims
    // it may try again once that connection has gone quiet, as a dropped one soon does.
    static constexpr int kBusyCloseCode = 4002;
    static constexpr qsizetype kMaxFrame = 256 * 1024;

    ResumeChannel(std::unique_ptr<QWebSocket> socket, int silenceMilliseconds, QObject *parent = nullptr);
    ~ResumeChannel() override;

    // How the channel is watched between games, once it watches a connection.
    Heartbeat::Cadence BetweenGames {Heartbeat::kIdlePingMilliseconds, Heartbeat::kIdleSilenceMilliseconds};

    QWebSocket *Socket() const { return m_socket.get(); }
    // This end leaves on purpose: says "bye" and closes.
    void Leave();
    void Send(ChannelLineKind kind, QByteArrayView argument = {});
    void SendData(const QByteArray &bytes);
    // From now on acknowledges what the connection has taken, takes the peer's
    // acknowledgements, and interrupts the connection when the channel is lost.
    void Watch(TCustomWinSocket *connection);
    // Says at once what the watched connection has taken.
    void Acknowledge();
    // Closes with the code, and deletes the channel once closed.
    void Refuse(int closeCode = kRefusedCloseCode);

signals:
    // A line other than an acknowledgement or a "bye".
    void lineReceived(const ChannelLine &line);
    void dataReceived(const QByteArray &bytes);
    // The channel is gone; refused when the other end closed it with kRefusedCloseCode.
    void ended(bool refused);

private:
    void beat();
    void silent();
    void heard(const QString &text);
    void end();

    std::unique_ptr<QWebSocket> m_socket;
    QPointer<TCustomWinSocket> m_connection;
    Heartbeat m_heartbeat;
    const Heartbeat::Cadence m_playing;
    bool m_ended = false;
    bool m_ackQueued = false;
};
