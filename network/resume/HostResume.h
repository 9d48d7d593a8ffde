// SPDX-License-Identifier: MIT
#pragma once

#include "network/resume/ResumeChannel.h"
#include "platform/ServerSocket.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>

#include <memory>

class QTcpSocket;
class QTimer;
class QWebSocket;
class TCustomWinSocket;
class PageConnection;

// The host's side of keeping a game across a drop (see ResumeChannel for the lines), beside
// the page's server, which hands it what comes to the page's port for it.
// A guest of this version asks for it right after joining: it opens "/resume" on the page's
// port and binds its game connection to that channel with the token it got; only then does
// the host count it as able to resume, and send it the secret. A guest that never asks,
// an old copy, is never sent anything new. After a drop the guest opens
// "/resume?prove=1&received=N" and answers the host's challenge with a proof made from the
// secret (an earlier copy, "/resume?secret=S&received=N"). Both ends send over that channel what the other lacks, and
// the guest connects to the game port again with "4$" and a new token as its first bytes;
// over that connection the game is taken up. A wrong secret, a stale token or a claim for
// what is no longer kept is closed with kRefusedCloseCode; any claim while the kept
// connection is still heard from, with kBusyCloseCode. The page, always of this version,
// comes back over "/ws" itself and proves itself the same way; see KeepPage and
// AnswerPageClaim. The server tells it of a game connection that binds itself
// (clientBindingAsked) and of one that comes back (reclaimOffered).
class HostResume : public QObject {
    Q_OBJECT

public:
    // Offers not bound, or claims not followed by their connection, within this time lapse.
    static constexpr int kPendingMilliseconds = 10000;
    // Offers waiting to be bound at once; claims are bounded by the page's port alone.
    static constexpr int kMaxPending = 4;
    // A claim answers its challenge at once: one that does not is nobody's.
    static constexpr int kProofMilliseconds = 3000;

    // Links are watched and held as timings say, read as they are needed.
    HostResume(TServerSocket *host, const LinkTimings *timings, QObject *parent = nullptr);
    ~HostResume() override;

    // A guest copy's "/resume" WebSocket, already checked as coming from no web page: it
    // asks for an offer, or claims its game back.
    void AnswerCopy(std::unique_ptr<QWebSocket> socket);
    // The page that joined asked to come back after a drop: it is sent its secret as the
    // notice "secret S", which the page keeps for its tab alone.
    void KeepPage(PageConnection *page);
    // The page's "/ws?prove=1&received=N", already checked as the page's own: it is sent the
    // notice "challenge C" and answers "0$proof P", made as a copy makes its proof; the
    // notice "taken N" then tells it that both ends go on with the next secret.
    void AnswerPageClaim(std::unique_ptr<QWebSocket> socket);
    // Hosting stopped: every channel closes.
    void Clear();

private:
    struct Pending {
        QByteArray token;
        QPointer<ResumeChannel> channel;
        bool claim = false;
        // For a claim: the guest's sends are all in; the connection bound with the token.
        bool sent = false;
        QPointer<QTcpSocket> tcp = nullptr;
        // For an offer: the guest named its game, and so acknowledges each message and proves
        // itself when it comes back.
        bool paced = false;
        // For a claim that proves itself: what it was asked, and the secret it proved.
        QByteArray challenge = {};
        QByteArray provedWith = {};
    };

    // Closes with the code once the close handshake is done, or cut off.
    void refuse(std::unique_ptr<QWebSocket> socket, int closeCode);
    void offer(std::unique_ptr<QWebSocket> socket);
    void challenge(ResumeChannel *channel, quint64 received);
    void claim(ResumeChannel *channel, quint64 received);
    ResumeChannel *addPending(std::unique_ptr<QWebSocket> socket, bool claim);
    Pending *pending(const ResumeChannel *channel);
    QByteArray provenBy(const QByteArray &proof, const QByteArray &challenge) const;
    void proven(const QByteArray &secret, const QByteArray &challenge);
    void pageProof(QWebSocket *claim, QTimer *lapse, const QByteArray &challenge, quint64 received, const QString &answer);
    // The game connection sent "4$" and this token.
    void bind(TCustomWinSocket *connection, const QByteArray &token);
    void reclaim(QTcpSocket *tcp, const QByteArray &first);
    void claimsChanged();
    void resumeWhenReady(ResumeChannel *channel);
    void watch(ResumeChannel *channel);
    bool heardFrom(const TCustomWinSocket *connection) const;
    bool fromGuest(const QWebSocket &socket, const TCustomWinSocket *connection) const;
    void forgetWhenOver(TCustomWinSocket *connection);
    void forget();
    void expire(ResumeChannel *channel);

    // The window may let the server go first.
    QPointer<TServerSocket> m_host;
    const LinkTimings *m_timings;
    QList<Pending> m_pending;
    // The guest's connection, kept across a drop.
    QPointer<TCustomWinSocket> m_kept;
    QPointer<ResumeChannel> m_channel;
    QByteArray m_secret;
    QByteArray m_previousSecret;
    // The kept connection's guest proves itself instead of sending the secret.
    bool m_proving = false;
};
