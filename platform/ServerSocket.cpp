// SPDX-License-Identifier: MIT
#include "platform/ServerSocket.h"

#include "platform/Exceptions.h"
#include "platform/Guard.h"
#include "platform/NativeSocket.h"
#include "platform/SocketErrors.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace {

// Accepts connections for one peer at a time and turns their signals into calls of the On...
// handlers. Each listener's notifier runs acceptPending, which wraps a new descriptor in a
// TCustomWinSocket and passes it to take, where AcceptConnection also brings sockets made
// elsewhere. While one is listed, a newcomer is closed or, if a claim is pending, parked in m_held
// until offer passes it on or drop ends it. Handlers may stop the server or delete the socket, so
// acceptPending, clientClosed and clientLost look again after running them.
constexpr int kBacklog = 5;

// Owns a raw descriptor until it is handed on.
class Descriptor {
public:
    explicit Descriptor(qintptr fd) : m_fd(fd) {}
    ~Descriptor() { if (m_fd != kNoSocket) CloseSocket(m_fd); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    qintptr get() const { return m_fd; }
    // Leaves kNoSocket behind, so the destructor does not close a descriptor that now belongs to
    // someone else.
    qintptr release() { return std::exchange(m_fd, kNoSocket); }

private:
    qintptr m_fd;
};

[[noreturn]] void raiseSystemError(int code, const char *api)
{
    throw ESocketError(SocketErrorText(code, QString::fromLatin1(api)));
}

// A dual-stack socket bound to every local address, or an IPv4 one where the system
// has no IPv6.
qintptr bindAllAddresses(quint16 port)
{
    AddressFamily family = AddressFamily::IPv6;
    qintptr fd = OpenStreamSocket(family);
    if (fd == kNoSocket) {
        family = AddressFamily::IPv4;
        fd = OpenStreamSocket(family);
    }
    if (fd == kNoSocket)
        throw ESocketError(QStringLiteral("Can't create new socket"));
    // From here on a throw closes the descriptor. The bind error below is read while the arguments
    // are evaluated, before that close could replace the number.
    Descriptor socket(fd);
    PrepareListener(fd, family);
    if (!BindAnyAddress(fd, family, port))
        raiseSystemError(LastSocketError(), "bind");
    return socket.release();
}

} // namespace

TServerSocket::TServerSocket(QObject *parent)
    : QObject(parent)
{
}

TServerSocket::~TServerSocket()
{
    stop();
}

void TServerSocket::SetActive(bool active)
{
    // Setting the same state twice does nothing, so OnListen is not run again for a server that is
    // already active.
    if (active == m_active)
        return;
    if (active)
        start();
    else
        stop();
}

TCustomWinSocket *TServerSocket::Connections(int index) const
{
    if (index < 0 || index >= m_connections.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_connections.at(index);
}

void TServerSocket::start()
{
    // Binding comes first: a port that is taken raises here, before OnListen runs and with the
    // server still inactive.
    Descriptor socket(bindAllAddresses(Port));
    // Set before OnListen, so the handler sees an active server and a nested SetActive(true)
    // returns at once instead of starting again.
    m_active = true;
    try {
        if (OnListen)
            OnListen(this, nullptr);
        if (!StartListening(socket.get(), kBacklog))
            raiseSystemError(LastSocketError(), "listen");
    } catch (...) {
        // Covers a throwing handler as well as a failed listen; the Descriptor closes the socket
        // on the way out, and SetActive(true) can be tried again.
        m_active = false;
        throw;
    }
    addListener(socket.release(), Port);
}

bool TServerSocket::Hosts(quint16 port) const
{
    return ForwardedPorts.contains(port)
        || std::any_of(m_listeners.cbegin(), m_listeners.cend(), [port](const Listener &listener) { return listener.port == port; });
}

quint16 TServerSocket::ListenAlsoOn(quint16 preferred)
{
    if (!m_active)
        return 0;
    // Port 0 lets the system choose. If 4000 is preferred but taken, binding throws, the second
    // pass binds 0, and BoundPort tells which number was given, say 49731; that one is listed and
    // returned.
    for (const quint16 port : {preferred, quint16(0)}) {
        try {
            Descriptor socket(bindAllAddresses(port));
            if (!StartListening(socket.get(), kBacklog))
                continue;
            const quint16 chosen = BoundPort(socket.get());
            if (chosen == 0)
                continue;
            addListener(socket.release(), chosen);
            return chosen;
        } catch (const ESocketError &) {
            // Taken: the system picks the next one.
        }
    }
    return 0;
}

void TServerSocket::addListener(qintptr fd, quint16 port)
{
    auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    m_listeners.append({fd, notifier, port});
    // The lambda keeps its own copy of the entry, because stop() empties m_listeners while
    // acceptPending may still be using it.
    connect(notifier, &QSocketNotifier::activated, this, [this, listener = m_listeners.constLast()] { acceptPending(listener); });
}

void TServerSocket::hold(qintptr fd)
{
    auto *tcp = new QTcpSocket(this);
    tcp->setSocketDescriptor(fd);
    const auto from = [](const QTcpSocket *held, const QHostAddress &address) {
        return held->peerAddress().isEqual(address, QHostAddress::TolerantConversion);
    };
    const auto heldFrom = [&](const QHostAddress &address) {
        return std::count_if(m_held.cbegin(), m_held.cend(), [&](const QTcpSocket *held) { return from(held, address); });
    };
    // The newcomer is not in m_held yet, so the count covers the others: with four held from its
    // address, a fifth is turned away.
    if (heldFrom(tcp->peerAddress()) >= kMaxHeldPerAddress) {
        tcp->abort();
        tcp->deleteLater();
        return;
    }
    if (m_held.size() >= kMaxHeld) {
        // m_held is in order of arrival and max_element returns the first of equals. If one
        // address holds three and another one, the first of the three goes.
        const auto most = std::max_element(m_held.cbegin(), m_held.cend(), [&](const QTcpSocket *a, const QTcpSocket *b) {
            return heldFrom(a->peerAddress()) < heldFrom(b->peerAddress());
        });
        drop(*most);
    }
    m_held.append(tcp);
    connect(tcp, &QTcpSocket::readyRead, this, [this, tcp] { offer(tcp); });
    connect(tcp, &QTcpSocket::disconnected, this, [this, tcp] { drop(tcp); });
    // Whoever takes the connection up may keep it past this server's end.
    QTimer::singleShot(kReclaimMilliseconds, this, [this, tcp = QPointer<QTcpSocket>(tcp)] {
        // The pointer is null once the socket is deleted. If offer has already passed the socket
        // on, it is no longer in m_held and drop leaves it alone.
        if (tcp)
            drop(tcp);
    });
}

void TServerSocket::offer(QTcpSocket *tcp)
{
    // The size is tested first, so a connection with too few bytes stays held: if 32 are wanted
    // and 20 have come, the next readyRead asks again.
    if (tcp->bytesAvailable() < ReclaimBytes || !m_held.removeOne(tcp))
        return;
    // Cut off before the signal, so that later data or a disconnect goes only to whoever takes the
    // socket up.
    tcp->disconnect(this);
    const QByteArray first = tcp->read(ReclaimBytes);
    Guarded([&] { emit reclaimOffered(tcp, first); });
    // The parent is read after the handlers, so they must reparent the socket before returning and
    // must not delete it outright.
    if (tcp->parent() == this) {
        tcp->abort();
        tcp->deleteLater();
    }
}

void TServerSocket::drop(QTcpSocket *tcp)
{
    // The timer, a disconnect and hold making room can all ask for the same socket; only the first
    // finds it listed.
    if (!m_held.removeOne(tcp))
        return;
    // abort() can emit disconnected, which would come back into drop.
    tcp->disconnect(this);
    tcp->abort();
    tcp->deleteLater();
}

void TServerSocket::stop()
{
    for (QTcpSocket *tcp : std::exchange(m_held, {})) {
        tcp->disconnect(this);
        tcp->abort();
        tcp->deleteLater();
    }
    // The list is emptied first, so a release() of one of these sockets during the loop finds
    // nothing to do.
    const auto connections = std::exchange(m_connections, {});
    for (TCustomWinSocket *socket : connections) {
        socket->Release();
        socket->deleteLater();
    }
    for (const Listener &listener : std::exchange(m_listeners, {})) {
        // Disabled before the descriptor is closed, since the system may give the same number to a
        // new socket, which the notifier would then watch. Deletion is deferred because this can
        // run inside the notifier's own signal.
        listener.notifier->setEnabled(false);
        listener.notifier->deleteLater();
        CloseSocket(listener.fd);
    }
    ForwardedPorts.clear();
    m_active = false;
}

void TServerSocket::acceptPending(const Listener &listener)
{
    // A handler may stop listening: every listener is closed then.
    const auto listening = [&] { return m_listeners.contains(listener); };
    while (listening()) {
        int error = 0;
        const qintptr fd = AcceptWaiting(listener.fd, error);
        if (fd == kNoSocket) {
            if (error != 0)
                acceptFailed(listener.notifier, error);
            return;
        }
        // Two guests waiting together are handled in successive passes: the first gets listed, the
        // second ends up here. Both ways into take require an empty list, so the first entry is
        // the only one.
        if (!m_connections.isEmpty()) {
            if (m_connections.constFirst()->Interrupted() && ClaimPending)
                hold(fd);
            else
                CloseSocket(fd);
            continue;
        }
        auto *tcp = new QTcpSocket;
        tcp->setSocketDescriptor(fd);
        auto *socket = new TCustomWinSocket(this);
        socket->Attach(tcp);
        take(socket);
    }
}

bool TServerSocket::AcceptConnection(TCustomWinSocket *socket)
{
    // Refused before the parent changes, so the caller still owns the socket.
    if (!m_active || !m_connections.isEmpty())
        return false;
    socket->setParent(this);
    take(socket);
    return true;
}

void TServerSocket::take(TCustomWinSocket *socket)
{
    // Listed before any handler runs, so that handlers find it through Connections() and release()
    // can remove it.
    m_connections.append(socket);
    connect(socket, &TCustomWinSocket::readyRead, this, [this, socket] {
        Guarded([&] { if (OnClientRead) OnClientRead(this, socket); });
    });
    connect(socket, &TCustomWinSocket::closed, this, [this, socket] { clientClosed(socket); });
    connect(socket, &TCustomWinSocket::failed, this,
            [this, socket](int code) { clientFailed(socket, TErrorEvent::eeReceive, code); });
    connect(socket, &TCustomWinSocket::sendFailed, this, [this, socket](int &code) { clientSendFailed(socket, code); });
    connect(socket, &TCustomWinSocket::interrupted, this, [this, socket] {
        Guarded([&] { if (OnClientInterrupted) OnClientInterrupted(this, socket); });
    });
    connect(socket, &TCustomWinSocket::resumed, this, [this, socket] {
        Guarded([&] { if (OnClientResumed) OnClientResumed(this, socket); });
    });
    connect(socket, &TCustomWinSocket::lost, this, [this, socket] { clientLost(socket); });
    connect(socket, &TCustomWinSocket::bindingAsked, this,
            [this, socket](const QByteArray &token) { emit clientBindingAsked(socket, token); });
    QPointer<TCustomWinSocket> alive(socket);
    Guarded([&] {
        if (OnClientConnect)
            OnClientConnect(this, socket);
        // OnClientConnect may have deleted the socket. If it throws, OnAccept is skipped too, as
        // both share one Guarded call.
        if (alive && OnAccept)
            OnAccept(this, socket);
    });
}

// A failed accept (too many open files, a request aborted before it was taken) accepts no
// connection. Accepting pauses until the error box has been dismissed, so a lasting
// failure cannot pile boxes up; then listening goes on.
void TServerSocket::acceptFailed(QSocketNotifier *notifier, int code)
{
    // The notifier would otherwise fire again at once, as the connection that could not be
    // accepted may still be waiting.
    notifier->setEnabled(false);
    QMetaObject::invokeMethod(
        this,
        [code, listener = QPointer<QSocketNotifier>(notifier)] {
            Guarded([code] { throw ESocketError(AsyncSocketErrorText(code)); });
            // stop() may have led to the notifier's deletion in the meantime.
            if (listener)
                listener->setEnabled(true);
        },
        Qt::QueuedConnection);
}

void TServerSocket::clientClosed(TCustomWinSocket *socket)
{
    QPointer<TCustomWinSocket> alive(socket);
    Guarded([&] { if (OnClientDisconnect) OnClientDisconnect(this, socket); });
    // If the handler stopped the server, the socket is already unlisted and release() does
    // nothing.
    if (alive)
        release(socket);
}

void TServerSocket::clientLost(TCustomWinSocket *socket)
{
    QPointer<TCustomWinSocket> alive(socket);
    Guarded([&] { if (OnClientLost) OnClientLost(this, socket); });
    if (alive)
        release(socket);
}

void TServerSocket::clientFailed(TCustomWinSocket *socket, TErrorEvent event, int code)
{
    // The connection stays listed: only a close without an error ends it.
    Guarded([&] {
        if (OnClientError)
            OnClientError(this, socket, event, code);
        // Tested after the handler has run; a code of 0 raises nothing.
        if (code != 0)
            throw ESocketError(AsyncSocketErrorText(code));
    });
}

// Unlike clientFailed, this raises no error of its own and ends the connection: OnClientError with
// eeSend is followed by OnClientDisconnect and release().
void TServerSocket::clientSendFailed(TCustomWinSocket *socket, int &code)
{
    Guarded([&] {
        if (OnClientError)
            OnClientError(this, socket, TErrorEvent::eeSend, code);
    });
    clientClosed(socket);
}

void TServerSocket::release(TCustomWinSocket *socket)
{
    if (!m_connections.removeOne(socket))
        return;
    socket->Release();
    // Deferred, because this usually runs inside a signal of the same socket.
    socket->deleteLater();
}
