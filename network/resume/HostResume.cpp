// SPDX-License-Identifier: MIT
#include "network/resume/HostResume.h"

#include "network/resume/Binding.h"
#include "network/resume/PageConnection.h"
#include "network/resume/ResumeChannel.h"
#include "platform/ServerSocket.h"
#include "platform/WinSocket.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Forty decimal digits: over 132 bits.
QByteArray newToken()
{
    QByteArray token;
    while (token.size() < kBindTokenLength)
        token += char('0' + QRandomGenerator::system()->bounded(10));
    return token;
}

// 128 bits, in hexadecimal.
QByteArray newSecret()
{
    std::array<quint32, 4> words {};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), sizeof words).toHex();
}

// Takes as long whatever the first difference: a claim learns nothing of the secret.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size() || a.isEmpty())
        return false;
    unsigned char difference = 0;
    for (qsizetype n = 0; n < a.size(); ++n)
        difference |= static_cast<unsigned char>(a[n] ^ b[n]);
    return difference == 0;
}

// Closes a page's claim with the code, its close frame written before the connection goes.
void closeClaim(QWebSocket &socket, int closeCode)
{
    socket.close(QWebSocketProtocol::CloseCode(closeCode));
    socket.flush();
}

} // namespace

HostResume::HostResume(TServerSocket *host, const LinkTimings *timings, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_timings(timings)
{
    m_host->ReclaimBytes = kBindMessageLength;
    connect(m_host, &TServerSocket::clientBindingAsked, this, &HostResume::bind);
    connect(m_host, &TServerSocket::reclaimOffered, this, &HostResume::reclaim);
}

HostResume::~HostResume()
{
    Clear();
}

void HostResume::refuse(std::unique_ptr<QWebSocket> socket, int closeCode)
{
    (new ResumeChannel(std::move(socket), m_timings->silenceMilliseconds, this))->Refuse(closeCode);
}

void HostResume::AnswerCopy(std::unique_ptr<QWebSocket> socket)
{
    const QUrlQuery query(socket->requestUrl());
    const bool proves = query.hasQueryItem(QStringLiteral("prove"));
    if (!query.hasQueryItem(QStringLiteral("secret")) && !proves) {
        offer(std::move(socket));
        return;
    }
    bool number = false;
    const quint64 received = query.queryItemValue(QStringLiteral("received")).toULongLong(&number);
    const QByteArray secret = query.queryItemValue(QStringLiteral("secret")).toLatin1();
    if (heardFrom(m_kept)) {
        refuse(std::move(socket), ResumeChannel::kBusyCloseCode);
        return;
    }
    // A guest that proves itself is never taken at its word, which would be a secret that
    // travels; an earlier copy sends its secret, and only that is taken from it.
    const bool taken = proves ? m_proving : !m_proving && sameSecret(secret, m_secret);
    if (!number || !m_kept || dynamic_cast<PageConnection *>(m_kept.get()) || !taken) {
        refuse(std::move(socket), ResumeChannel::kRefusedCloseCode);
        return;
    }
    ResumeChannel *channel = addPending(std::move(socket), true);
    if (proves)
        challenge(channel, received);
    else
        claim(channel, received);
}

// A fresh challenge, answered with a proof made from the secret: what anyone saw of an
// earlier return proves nothing now. The secret before the last return is still taken,
// for a guest that did not hear of it.
void HostResume::challenge(ResumeChannel *channel, quint64 received)
{
    Pending *asked = pending(channel);
    asked->challenge = newSecret();
    connect(channel, &ResumeChannel::lineReceived, this, [this, channel, received](const ChannelLine &line) {
        Pending *asked = pending(channel);
        if (!asked || !asked->provedWith.isEmpty() || line.kind != ChannelLineKind::Proof)
            return;
        asked->provedWith = provenBy(line.argument, asked->challenge);
        if (asked->provedWith.isEmpty())
            expire(channel);
        else
            claim(channel, received);
    });
    QTimer::singleShot(kProofMilliseconds, channel, [this, channel] {
        if (const Pending *asked = pending(channel); asked && asked->provedWith.isEmpty())
            expire(channel);
    });
    channel->Send(ChannelLineKind::Challenge, asked->challenge);
}

// The secret the proof was made from, or nothing.
QByteArray HostResume::provenBy(const QByteArray &proof, const QByteArray &challenge) const
{
    for (const QByteArray &secret : {m_secret, m_previousSecret}) {
        if (!secret.isEmpty() && sameSecret(proof, ResumeProof(secret, challenge)))
            return secret;
    }
    return {};
}

// Both ends go on with a secret that never travelled.
void HostResume::proven(const QByteArray &secret, const QByteArray &challenge)
{
    m_previousSecret = secret;
    m_secret = NextSecret(secret, challenge);
}

// A game connection that has no channel yet gets a token to bind itself with. A guest that
// names the game port it joined is told that this is its game first, and only then; an
// earlier copy names none.
void HostResume::offer(std::unique_ptr<QWebSocket> socket)
{
    const QUrlQuery query(socket->requestUrl());
    const bool named = query.hasQueryItem(QStringLiteral("game"));
    bool number = false;
    const quint16 game = query.queryItemValue(QStringLiteral("game")).toUShort(&number);
    const bool unkept = m_host && m_host->ActiveConnections() == 1 && !m_kept && !m_host->Connections(0)->Interrupted()
        && fromGuest(*socket, m_host->Connections(0));
    if (!unkept || (named && !(number && m_host->Hosts(game)))) {
        refuse(std::move(socket), ResumeChannel::kRefusedCloseCode);
        return;
    }
    // Others behind the guest's address (one NAT) may ask too: the newest question is the
    // guest's own as likely as any, and binds within a round trip, so the oldest makes way.
    const auto offers = std::count_if(m_pending.cbegin(), m_pending.cend(), [](const Pending &p) { return !p.claim; });
    if (offers >= kMaxPending) {
        const auto oldest = std::find_if(m_pending.cbegin(), m_pending.cend(), [](const Pending &p) { return !p.claim; });
        expire(oldest->channel);
    }
    ResumeChannel *channel = addPending(std::move(socket), false);
    Pending *offered = pending(channel);
    offered->paced = named;
    if (named)
        channel->Send(ChannelLineKind::Game, QByteArray::number(game));
    channel->Send(ChannelLineKind::Token, offered->token);
}

// The guest that dropped, with the secret: what it lacks, then a token for its new connection.
void HostResume::claim(ResumeChannel *channel, quint64 received)
{
    // The guest knows it has lost the connection before the host may: the old one is dead.
    if (m_kept)
        m_kept->Interrupt();
    if (!m_kept || !m_kept->Interrupted()) {
        expire(channel);
        return;
    }
    const std::optional<QList<QByteArray>> lacking = m_kept->HandOver(received);
    if (!lacking) {
        expire(channel);
        m_kept->GiveUp();
        return;
    }
    // Another claim may have been heard in part: what it delivered is heard again here.
    m_kept->ClearDelivered();
    connect(channel, &ResumeChannel::dataReceived, this, [this, channel](const QByteArray &bytes) {
        if (!m_kept || !m_kept->Deliver(bytes))
            expire(channel);
    });
    connect(channel, &ResumeChannel::lineReceived, this, [this, channel](const ChannelLine &line) {
        if (Pending *claim = pending(channel); claim && line.kind == ChannelLineKind::Sent) {
            claim->sent = true;
            resumeWhenReady(channel);
        }
    });
    channel->Send(ChannelLineKind::Taken, QByteArray::number(m_kept->ReceivedTotal()));
    for (const QByteArray &bytes : *lacking)
        channel->SendData(bytes);
    channel->Send(ChannelLineKind::Token, pending(channel)->token);
}

ResumeChannel *HostResume::addPending(std::unique_ptr<QWebSocket> socket, bool claim)
{
    auto *channel = new ResumeChannel(std::move(socket), m_timings->silenceMilliseconds, this);
    m_pending.append({newToken(), channel, claim});
    claimsChanged();
    connect(channel, &ResumeChannel::ended, this, [this, channel] { expire(channel); });
    QTimer::singleShot(kPendingMilliseconds, channel, [this, channel] { expire(channel); });
    return channel;
}

HostResume::Pending *HostResume::pending(const ResumeChannel *channel)
{
    const auto found = std::find_if(m_pending.begin(), m_pending.end(), [&](const Pending &p) { return p.channel == channel; });
    return found == m_pending.end() ? nullptr : &*found;
}

void HostResume::bind(TCustomWinSocket *connection, const QByteArray &token)
{
    const auto found = std::find_if(m_pending.begin(), m_pending.end(),
                                    [&](const Pending &p) { return !p.claim && p.token == token; });
    if (found == m_pending.end() || m_kept || !found->channel)
        return;
    ResumeChannel *channel = found->channel;
    const bool paced = found->paced;
    m_pending.erase(found);
    m_kept = connection;
    m_secret = newSecret();
    m_previousSecret.clear();
    m_proving = paced;
    connection->SetResumable(m_timings->holdMilliseconds);
    connection->SetPaced(paced);
    forgetWhenOver(connection);
    watch(channel);
    channel->Send(ChannelLineKind::Secret, m_secret);
}

void HostResume::KeepPage(PageConnection *page)
{
    if (m_kept)
        return;
    TCustomWinSocket *connection = page->Connection();
    m_kept = connection;
    m_secret = newSecret();
    m_previousSecret.clear();
    m_proving = true;
    connection->SetResumable(m_timings->holdMilliseconds);
    forgetWhenOver(connection);
    page->SendNotice(ChannelLineText(ChannelLineKind::Secret, m_secret));
}

void HostResume::AnswerPageClaim(std::unique_ptr<QWebSocket> socket)
{
    const QUrlQuery query(socket->requestUrl());
    bool number = false;
    const quint64 received = query.queryItemValue(QStringLiteral("received")).toULongLong(&number);
    TCustomWinSocket *page = dynamic_cast<PageConnection *>(m_kept.get()) ? m_kept.get() : nullptr;
    const int refusal = heardFrom(page)                                ? ResumeChannel::kBusyCloseCode
        : !number || !page || !page->KeptSince(received) ? ResumeChannel::kRefusedCloseCode
                                                          : 0;
    if (refusal != 0) {
        closeClaim(*socket, refusal);
        return;
    }
    QWebSocket *claim = socket.release();
    claim->setParent(this);
    const QByteArray challenge = newSecret();
    // The claim waits for its proof while its lapse runs. The lapse, and with it all that the
    // claim does with the socket, goes once the proof is judged: the socket that a page takes
    // its seat back over is then the page's alone, and nothing of the claim closes it later.
    auto *lapse = new QTimer(claim);
    lapse->setSingleShot(true);
    connect(lapse, &QTimer::timeout, claim, [claim] {
        closeClaim(*claim, ResumeChannel::kRefusedCloseCode);
        claim->deleteLater();
    });
    connect(claim, &QWebSocket::disconnected, lapse, [claim, lapse] {
        lapse->stop();
        claim->deleteLater();
    });
    // Queued: the claim is taken up, or closed and deleted, outside its own signal. Only its
    // first answer, given in time over a connection still open, is judged.
    connect(claim, &QWebSocket::textMessageReceived, this,
            [this, claim = QPointer(claim), lapse = QPointer(lapse), challenge, received](const QString &answer) {
                if (claim && lapse && lapse->isActive())
                    pageProof(claim, lapse, challenge, received, answer);
            },
            Qt::QueuedConnection);
    lapse->start(kProofMilliseconds);
    claim->sendTextMessage(QStringLiteral("0$") + QString::fromLatin1(ChannelLineText(ChannelLineKind::Challenge, challenge)));
}

void HostResume::pageProof(QWebSocket *claim, QTimer *lapse, const QByteArray &challenge, quint64 received,
                           const QString &answer)
{
    delete lapse;
    std::unique_ptr<QWebSocket> socket(claim);
    socket->disconnect(this);
    socket->setParent(nullptr);
    const ChannelLine line = answer.startsWith(QLatin1String("0$")) ? ParseChannelLine(answer.sliced(2).toLatin1()) : ChannelLine();
    const QByteArray provedWith = line.kind == ChannelLineKind::Proof ? provenBy(line.argument, challenge) : QByteArray();
    auto *page = dynamic_cast<PageConnection *>(m_kept.get());
    if (provedWith.isEmpty() || !page) {
        closeClaim(*socket, ResumeChannel::kRefusedCloseCode);
        return;
    }
    if (page->ResumeOver(std::move(socket), received))
        proven(provedWith, challenge);
}

// The guest asks from where its game connection comes: anyone else who asks, from elsewhere,
// can take none of the few offers that wait to be bound.
bool HostResume::fromGuest(const QWebSocket &socket, const TCustomWinSocket *connection) const
{
    return connection->Tcp()
        && socket.peerAddress().isEqual(connection->Tcp()->peerAddress(), QHostAddress::TolerantConversion);
}

// A connection whose player is still heard from is not given to anyone who claims it, even
// with its secret: a secret seen on the way is no way into a game in progress, nor into the
// next. Between games a link is watched with a longer silence, and judged by it.
bool HostResume::heardFrom(const TCustomWinSocket *connection) const
{
    const int silence = connection && !connection->GameInProgress() ? m_timings->idleSilenceMilliseconds
                                                                    : m_timings->silenceMilliseconds;
    return connection && !connection->Interrupted() && connection->HeardWithin(silence);
}

void HostResume::reclaim(QTcpSocket *tcp, const QByteArray &first)
{
    const auto found = std::find_if(m_pending.begin(), m_pending.end(),
                                    [&](const Pending &p) { return p.claim && !p.tcp && BindMessage(p.token) == first; });
    if (found == m_pending.end() || !found->channel)
        return;
    tcp->setParent(this);
    found->tcp = tcp;
    resumeWhenReady(found->channel);
}

// The server holds a connection that comes in while a claim waits for it.
void HostResume::claimsChanged()
{
    if (m_host)
        m_host->ClaimPending = std::any_of(m_pending.cbegin(), m_pending.cend(), [](const Pending &p) { return p.claim; });
}

// Once both the guest's sends and its new connection are in.
void HostResume::resumeWhenReady(ResumeChannel *channel)
{
    Pending *claim = pending(channel);
    if (!claim || !claim->sent || !claim->tcp)
        return;
    QTcpSocket *tcp = claim->tcp;
    const QByteArray provedWith = claim->provedWith;
    const QByteArray challenge = claim->challenge;
    m_pending.removeIf([channel](const Pending &p) { return p.channel == channel; });
    claimsChanged();
    if (!m_kept || !m_kept->Resume(tcp)) {
        tcp->abort();
        tcp->deleteLater();
        channel->Refuse();
        return;
    }
    watch(channel);
    channel->Send(ChannelLineKind::Resumed);
    if (!provedWith.isEmpty())
        proven(provedWith, challenge);
}

void HostResume::watch(ResumeChannel *channel)
{
    channel->disconnect(this);
    if (m_channel)
        m_channel->deleteLater();
    m_channel = channel;
    connect(channel, &ResumeChannel::ended, channel, &QObject::deleteLater);
    channel->BetweenGames = m_timings->BetweenGames();
    channel->Watch(m_kept);
}

void HostResume::forgetWhenOver(TCustomWinSocket *connection)
{
    connect(connection, &TCustomWinSocket::closed, this, &HostResume::forget);
    connect(connection, &TCustomWinSocket::failed, this, &HostResume::forget);
    connect(connection, &TCustomWinSocket::lost, this, &HostResume::forget);
}

// The game ended: its connection is no longer kept, nor claimed.
void HostResume::forget()
{
    m_kept = nullptr;
    m_secret.clear();
    m_previousSecret.clear();
    QList<ResumeChannel *> claims;
    for (const Pending &pending : std::as_const(m_pending)) {
        if (pending.claim && pending.channel)
            claims.append(pending.channel);
    }
    for (ResumeChannel *claim : claims)
        expire(claim);
    if (m_channel) {
        m_channel->Leave();
        m_channel->deleteLater();
    }
}

void HostResume::expire(ResumeChannel *channel)
{
    Pending *found = pending(channel);
    if (!found)
        return;
    if (found->tcp) {
        found->tcp->abort();
        found->tcp->deleteLater();
    }
    m_pending.removeIf([channel](const Pending &p) { return p.channel == channel; });
    claimsChanged();
    channel->disconnect(this);
    channel->Refuse();
}

void HostResume::Clear()
{
    for (const Pending &pending : std::exchange(m_pending, {})) {
        if (pending.channel)
            pending.channel->deleteLater();
        if (pending.tcp)
            pending.tcp->deleteLater();
    }
    claimsChanged();
    if (m_kept)
        m_kept->disconnect(this);
    forget();
}
