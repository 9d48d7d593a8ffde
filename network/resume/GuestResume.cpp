// SPDX-License-Identifier: MIT
#include "network/resume/GuestResume.h"

#include "network/resume/Binding.h"
#include "network/resume/ResumeChannel.h"
#include "platform/WinSocket.h"

#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

QUrl resumeUrl(const QHostAddress &host, quint16 port, const QUrlQuery &query)
{
    QUrl url;
    url.setScheme(QStringLiteral("ws"));
    url.setHost(host.toString());
    url.setPort(port);
    url.setPath(QStringLiteral("/resume"));
    url.setQuery(query);
    return url;
}

} // namespace

GuestResume::GuestResume(TCustomWinSocket *connection, const LinkTimings *timings, QObject *parent)
    : QObject(parent)
    , m_connection(connection)
    , m_timings(timings)
{
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &GuestResume::attempt);
    m_attemptLimit.setSingleShot(true);
    connect(&m_attemptLimit, &QTimer::timeout, this, [this] { failedAttempt(false); });
    connect(&m_probing, &QTimer::timeout, this, &GuestResume::probe);
    m_askAgain.setSingleShot(true);
    connect(&m_askAgain, &QTimer::timeout, this, &GuestResume::ask);
    // However it ended, a game that is over is not come back to.
    connect(m_connection, &TCustomWinSocket::closed, this, &GuestResume::Stop);
    connect(m_connection, &TCustomWinSocket::failed, this, &GuestResume::Stop);
    connect(m_connection, &TCustomWinSocket::lost, this, &GuestResume::Stop);
}

GuestResume::~GuestResume()
{
    Stop();
}

void GuestResume::Joined(quint16 pagePort)
{
    Stop();
    QTcpSocket *tcp = m_connection->Tcp();
    if (pagePort == 0 || !tcp)
        return;
    m_host = tcp->peerAddress();
    m_gamePort = tcp->peerPort();
    m_pagePort = pagePort;
    m_asks = 0;
    ask();
}

// A host that keeps games may be busy with others who ask as well: a question that went
// unanswered is asked again a few times, further and further apart.
void GuestResume::ask()
{
    if (!m_connection->Connected() || m_connection->Interrupted() || !m_secret.isEmpty())
        return;
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("game"), QString::number(m_gamePort));
    auto socket = std::make_unique<QWebSocket>();
    socket->open(resumeUrl(m_host, m_pagePort, query));
    QWebSocket *webSocket = socket.get();
    m_channel = new ResumeChannel(std::move(socket), m_timings->silenceMilliseconds, this);
    connect(m_channel, &ResumeChannel::lineReceived, this, &GuestResume::hello);
    connect(m_channel, &ResumeChannel::ended, m_channel, &QObject::deleteLater);
    connect(m_channel, &ResumeChannel::ended, this, [this] { unanswered(true); });
    // A port that refuses has nobody serving it, and one that lets no channel through in an
    // attempt's time is closed by a firewall: asking again changes nothing.
    connect(webSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::ConnectionRefusedError)
            unanswered(false);
    });
    QTimer::singleShot(kAttemptMilliseconds, webSocket, [this, webSocket] {
        if (webSocket->state() != QAbstractSocket::ConnectedState) {
            unanswered(false);
            webSocket->abort();
        }
    });
}

void GuestResume::unanswered(bool reached)
{
    if (!m_secret.isEmpty() || m_asks >= kMostAsks)
        return;
    if (reached && ++m_asks < kMostAsks) {
        m_askAgain.start(kMaxBackoffMilliseconds << m_asks);
        return;
    }
    m_asks = kMostAsks;
    m_askAgain.stop();
    emit notKept();
}

// "game P", "token T", then "secret S": the host of this very game keeps it across a drop.
void GuestResume::hello(const ChannelLine &line)
{
    using enum ChannelLineKind;
    if (line.kind == Game && line.argument == QByteArray::number(m_gamePort)) {
        m_sameGame = true;
    } else if (line.kind == Token && m_sameGame && m_secret.isEmpty()) {
        if (IsBindToken(line.argument)) {
            m_connection->SendText(BindMessage(line.argument));
            m_boundThrough = m_connection->SentTotal();
        }
    } else if (line.kind == Secret && m_sameGame && m_secret.isEmpty() && !line.argument.isEmpty()) {
        m_secret = line.argument;
        m_connection->SetResumable(m_timings->holdMilliseconds);
        // Pacing starts from what both ends have counted: the first paced send waits
        // only for what went after the binding, and the host's only for what this end
        // has not taken yet.
        m_connection->SetPaced(true);
        m_connection->Acknowledge(m_boundThrough);
        m_channel->BetweenGames = m_timings->BetweenGames();
        m_channel->Watch(m_connection);
        m_channel->Acknowledge();
    }
}

void GuestResume::Rejoin()
{
    if (m_secret.isEmpty())
        return;
    m_backoff = 0;
    if (m_channel)
        m_channel->deleteLater();
    attempt();
}

void GuestResume::attempt()
{
    dropAttempt();
    if (!m_connection->Interrupted())
        return;
    m_connection->ClearDelivered();
    m_attemptStarted.start();
    m_challenge.clear();
    // A host that said it hosts this game asks for a proof; an earlier one, for the secret.
    QUrlQuery query;
    if (m_sameGame)
        query.addQueryItem(QStringLiteral("prove"), QStringLiteral("1"));
    else
        query.addQueryItem(QStringLiteral("secret"), QString::fromLatin1(m_secret));
    query.addQueryItem(QStringLiteral("received"), QString::number(m_connection->ReceivedTotal()));
    auto socket = std::make_unique<QWebSocket>();
    QWebSocket *webSocket = socket.get();
    socket->open(resumeUrl(m_host, m_pagePort, query));
    connect(webSocket, &QWebSocket::connected, this, [this] {
        m_probing.stop();
        if (m_probe)
            m_probe->abort();
    });
    m_channel = new ResumeChannel(std::move(socket), m_timings->silenceMilliseconds, this);
    connect(m_channel, &ResumeChannel::lineReceived, this, &GuestResume::claimed);
    connect(m_channel, &ResumeChannel::dataReceived, this, [this](const QByteArray &bytes) {
        if (!m_connection->Deliver(bytes))
            giveUp();
    });
    connect(m_channel, &ResumeChannel::ended, this, &GuestResume::failedAttempt);
    // Refused at once: nobody listens on the page's port, so the host has stopped hosting.
    connect(webSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::ConnectionRefusedError)
            failedAttempt(true);
    });
    m_attemptLimit.start(kAttemptMilliseconds);
    m_probing.start(kMaxBackoffMilliseconds);
}

void GuestResume::probe()
{
    if (m_probe)
        m_probe->deleteLater();
    m_probe = new QTcpSocket(this);
    connect(m_probe, &QTcpSocket::connected, this, [this, probe = m_probe.get()] {
        probe->abort();
        attempt();
    });
    m_probe->connectToHost(m_host, m_pagePort);
}

// "challenge C": prove you know the secret; "taken N": the host lacks what was sent after N bytes; "token T": the game connection is
// made again with it; "resumed": the host took the game up over it.
void GuestResume::claimed(const ChannelLine &line)
{
    using enum ChannelLineKind;
    if (line.kind == Challenge && m_sameGame && m_challenge.isEmpty()) {
        m_challenge = line.argument;
        m_channel->Send(Proof, ResumeProof(m_secret, m_challenge));
    } else if (line.kind == Taken) {
        const std::optional<quint64> taken = line.Number();
        const std::optional<QList<QByteArray>> lacking = taken ? m_connection->HandOver(*taken) : std::nullopt;
        if (!lacking) {
            giveUp();
            return;
        }
        for (const QByteArray &bytes : *lacking)
            m_channel->SendData(bytes);
        m_channel->Send(Sent);
    } else if (line.kind == Token && !m_tcp) {
        const QByteArray token = line.argument;
        if (!IsBindToken(token))
            return;
        m_tcp = new QTcpSocket(this);
        connect(m_tcp, &QTcpSocket::connected, m_tcp, [tcp = m_tcp.get(), token] { tcp->write(BindMessage(token)); });
        m_tcp->connectToHost(m_host, m_gamePort);
    } else if (line.kind == Resumed && m_tcp && m_tcp->state() == QAbstractSocket::ConnectedState) {
        m_attemptLimit.stop();
        QTcpSocket *tcp = m_tcp;
        m_tcp = nullptr;
        tcp->disconnect(this);
        if (!m_connection->Resume(tcp)) {
            tcp->abort();
            tcp->deleteLater();
            return;
        }
        m_channel->disconnect(this);
        connect(m_channel, &ResumeChannel::ended, m_channel, &QObject::deleteLater);
        m_channel->BetweenGames = m_timings->BetweenGames();
        m_channel->Watch(m_connection);
        if (!m_challenge.isEmpty())
            m_secret = NextSecret(m_secret, m_challenge);
    }
}

void GuestResume::failedAttempt(bool refused)
{
    if (!m_connection->Interrupted())
        return;
    if (refused) {
        giveUp();
        return;
    }
    dropAttempt();
    // Counted from the start of the attempt that failed: one that waited out its time
    // limit is followed at once.
    m_retry.start(int(std::max<qint64>(0, m_backoff - m_attemptStarted.elapsed())));
    m_backoff = m_backoff == 0 ? 250 : std::min(2 * m_backoff, kMaxBackoffMilliseconds);
}

// The host no longer keeps the game: it ends as a drop ends it.
void GuestResume::giveUp()
{
    dropAttempt();
    m_connection->GiveUp();
}

void GuestResume::dropAttempt()
{
    m_attemptLimit.stop();
    m_probing.stop();
    if (m_probe) {
        m_probe->abort();
        m_probe->deleteLater();
        m_probe = nullptr;
    }
    if (m_channel) {
        m_channel->disconnect(this);
        m_channel->deleteLater();
        m_channel = nullptr;
    }
    if (m_tcp) {
        m_tcp->abort();
        m_tcp->deleteLater();
        m_tcp = nullptr;
    }
}

void GuestResume::Stop()
{
    m_retry.stop();
    m_askAgain.stop();
    m_asks = kMostAsks;
    if (m_channel)
        m_channel->Leave();
    dropAttempt();
    m_secret.clear();
    m_sameGame = false;
}
