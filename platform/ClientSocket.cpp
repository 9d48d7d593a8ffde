// SPDX-License-Identifier: MIT
#include "platform/ClientSocket.h"

#include "platform/ConnectionRace.h"
#include "platform/Exceptions.h"
#include "platform/Guard.h"
#include "platform/HostAndPort.h"
#include "platform/SocketErrors.h"

#include <QHostInfo>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

// Takes one connection from the typed text to a working transport: open parses the text and starts
// the lookup, lookedUp attaches a socket or starts a race, and raceEnded attaches what the race
// delivers. m_open, m_lookupId and m_race tell which stage is under way, and close ends whichever
// it is. Handlers run in the middle of these steps and may close the socket, so m_open is read
// again after them. What fail throws ends in the error box when an event led there, but reaches
// the caller of SetActive when open itself fails.
TClientSocket::TClientSocket(QObject *parent)
    : QObject(parent)
    , m_socket(new TCustomWinSocket(this))
{
    connect(m_socket, &TCustomWinSocket::readyRead, this, [this] { Guarded([&] { if (OnRead) OnRead(this, m_socket); }); });
    connect(m_socket, &TCustomWinSocket::connected, this,
            [this] { Guarded([&] { if (OnConnect) OnConnect(this, m_socket); }); });
    connect(m_socket, &TCustomWinSocket::closed, this, &TClientSocket::closedByPeer);
    connect(m_socket, &TCustomWinSocket::lost, this, &TClientSocket::closedByPeer);
    connect(m_socket, &TCustomWinSocket::interrupted, this,
            [this] { Guarded([&] { if (OnInterrupted) OnInterrupted(this, m_socket); }); });
    connect(m_socket, &TCustomWinSocket::resumed, this,
            [this] { Guarded([&] { if (OnResumed) OnResumed(this, m_socket); }); });
    connect(m_socket, &TCustomWinSocket::failed, this, [this](int code) {
        // The same signal serves a failed attempt and a broken connection; only the state at this
        // moment tells them apart.
        const TErrorEvent event = m_socket->Connected() ? TErrorEvent::eeReceive : TErrorEvent::eeConnect;
        Guarded([&] { fail(event, code, false, AsyncSocketErrorText(code)); });
    });
    // The send's own caller raises the error once the connection is closed.
    connect(m_socket, &TCustomWinSocket::sendFailed, this, [this](int &code) {
        // The code is a reference, so what OnError writes into it is what the sender reads
        // afterwards. OnError may also have closed the socket itself, hence the look at m_open.
        Guarded([&] {
            if (OnError)
                OnError(this, m_socket, TErrorEvent::eeSend, code);
            if (m_open)
                close();
        });
    });
}

TClientSocket::~TClientSocket()
{
    // An id of -1 means that no lookup is pending. OnDisconnect does not run from here.
    if (m_lookupId >= 0)
        QHostInfo::abortHostLookup(m_lookupId);
}

void TClientSocket::SetHost(const QString &host)
{
    // Setting the same host again is allowed while open; only a change raises.
    if (m_open && host != m_host)
        throw ESocketError(QStringLiteral("Can't change value while socket is active"));
    m_host = host;
}

void TClientSocket::SetActive(bool active)
{
    // Makes a repeated request do nothing, so that closing twice runs OnDisconnect once.
    if (active == m_open)
        return;
    if (active)
        open();
    else
        close();
}

void TClientSocket::open()
{
    // Set before OnLookup, so that a handler calling SetActive(false) really closes; the check
    // after it then ends the attempt.
    m_open = true;
    if (OnLookup)
        OnLookup(this, m_socket);
    if (!m_open)
        return;
    const std::optional<Endpoint> target = ParseHostAndPort(m_host, Port);
    // A port with no host before it ("[]:30", ":30") names no address either.
    if (m_host.isEmpty() || (target && target->host.isEmpty())) {
        // This throws unless OnError cleared the code, so the return below is reached only in that
        // case.
        fail(TErrorEvent::eeLookup, kNoAddressError, true, QStringLiteral("No address specified"));
        return;
    }
    if (!target) {
        // A bad port fails as a name that does not resolve, and as late.
        QHostInfo unresolved;
        unresolved.setError(QHostInfo::HostNotFound);
        // lookedUp drops any result whose id is not the awaited one, so this made-up result's id
        // is stored like a real one's.
        m_lookupId = unresolved.lookupId();
        // Queued, so that SetActive returns before the failure is reported.
        QMetaObject::invokeMethod(this, [this, unresolved] { lookedUp(unresolved); }, Qt::QueuedConnection);
        return;
    }
    // Kept for the attempt, because Port is public and may change before the lookup ends.
    m_attemptPort = target->port;
    m_lookupId = QHostInfo::lookupHost(target->host, this, &TClientSocket::lookedUp);
}

void TClientSocket::close()
{
    // Without this, a pending result could still arrive after the close.
    if (m_lookupId >= 0) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    // Never the race whose signal runs: that one has ended and is no longer held.
    delete std::exchange(m_race, nullptr);
    // Cleared before OnDisconnect, so that the handler sees an inactive socket and a close from
    // within it does nothing. The connection is released only after the handler has had it.
    m_open = false;
    if (OnDisconnect)
        OnDisconnect(this, m_socket);
    m_socket->Release();
}

void TClientSocket::lookedUp(const QHostInfo &info)
{
    // A result for an attempt that was closed or replaced meanwhile is ignored.
    if (info.lookupId() != m_lookupId || !m_open)
        return;
    m_lookupId = -1;
    Guarded([&] {
        if (info.error() != QHostInfo::NoError || info.addresses().isEmpty()) {
            const int code = ResolverCodeOf(info.error());
            fail(TErrorEvent::eeLookup, code, true, SocketErrorText(code, QStringLiteral("ASync Lookup")));
            return;
        }
        if (OnConnecting)
            OnConnecting(this, m_socket);
        if (!m_open)
            return;
        const QList<QHostAddress> addresses = info.addresses();
        const auto otherFamily = [&](const QHostAddress &address) { return address.protocol() != addresses.constFirst().protocol(); };
        // With one family only, nothing is raced: of two IPv4 addresses just the first is tried,
        // while one IPv4 and one IPv6 address go to the race.
        if (std::none_of(addresses.cbegin(), addresses.cend(), otherFamily)) {
            auto *tcp = new QTcpSocket(m_socket);
            m_socket->Attach(tcp);
            tcp->connectToHost(addresses.constFirst(), m_attemptPort);
            return;
        }
        m_race = new ConnectionRace(addresses, m_attemptPort, this);
        connect(m_race, &ConnectionRace::connected, this, [this](QTcpSocket *tcp) { raceEnded(tcp, true); });
        connect(m_race, &ConnectionRace::failed, this, [this](QTcpSocket *tcp) { raceEnded(tcp, false); });
    });
}

// The winner, or the last attempt that failed, becomes the connection's transport, and the
// connection goes on as one made to that address alone.
void TClientSocket::raceEnded(QTcpSocket *tcp, bool connected)
{
    // The race's own signal is still running, so it may not be deleted at once; clearing m_race
    // keeps a close from a handler from doing so.
    m_race->deleteLater();
    m_race = nullptr;
    // The socket is still the race's child and would be destroyed with it if it were not moved
    // first.
    tcp->setParent(m_socket);
    m_socket->Attach(tcp);
    if (!connected) {
        const int code = ErrorNumberOf(tcp->error());
        // The error happened before the socket was attached, so it is reported from here. The
        // socket stays open unless OnError closes it.
        Guarded([&] { fail(TErrorEvent::eeConnect, code, false, AsyncSocketErrorText(code)); });
    }
}

void TClientSocket::closedByPeer()
{
    Guarded([&] {
        // A handler may have closed the socket already; OnDisconnect must not run a second time.
        if (m_open)
            close();
    });
}

void TClientSocket::fail(TErrorEvent event, int code, bool closeFirst, const QString &text)
{
    // OnError may rewrite the code. If it turns 5 into 7, the exception carries the text for 7
    // instead of the given one; if it turns 5 into 0, nothing is thrown.
    const int reported = code;
    if (OnError)
        OnError(this, m_socket, event, code);
    if (closeFirst && m_open)
        close();
    if (code != 0)
        throw ESocketError(code == reported ? text : AsyncSocketErrorText(code));
}
