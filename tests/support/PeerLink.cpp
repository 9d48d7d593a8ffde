// SPDX-License-Identifier: MIT
#include "support/PeerLink.h"

#include "platform/WinSocket.h"

#include <QTest>

#include <linux/sockios.h>
#include <sys/ioctl.h>

namespace {

// Bytes the system holds for the socket: the kind of queue is SIOCINQ or SIOCOUTQ.
qint64 systemQueue(qintptr fd, unsigned long which)
{
    // Stays 0 when the ioctl fails, so a socket without a valid descriptor counts as empty.
    int bytes = 0;
    ::ioctl(int(fd), which, &bytes);
    return bytes;
}

} // namespace

// Picks one free port, which makeForm() sets on both the server and the client socket; join() uses
// the one that belongs to the side.
PeerLink::PeerLink(Side side)
    : side(side)
    , form(makeForm(freePort()))
{
}

bool PeerLink::join()
{
    if (side == Side::Host) {
        QTest::mouseClick(form->Button1, Qt::LeftButton);
        // Only this role makes its own socket. In the other, the server owns the socket that peer
        // points to.
        ownedPeer = std::make_unique<QTcpSocket>();
        ownedPeer->connectToHost(QHostAddress::LocalHost, form->ServerSocket1->Port);
        peer = ownedPeer.get();
        if (!QTest::qWaitFor([this] { return form->b1->isEnabled(); }, kTimeout))
            return false;
    } else {
        // Must listen before the click, or the window would find nobody at the port.
        server.listen(QHostAddress::Any, form->ClientSocket1->Port);
        form->eSerwerHost->setText(QStringLiteral("127.0.0.1"));
        QTest::mouseClick(form->bConnect, Qt::LeftButton);
        if (!QTest::qWaitFor([this] { return server.hasPendingConnections(); }, kTimeout))
            return false;
        peer = server.nextPendingConnection();
        if (!QTest::qWaitFor([this] { return form->Edit1->isEnabled(); }, kTimeout))
            return false;
    }
    // The lambda holds this object's address, so a joined PeerLink must stay where it is.
    QObject::connect(peer, &QTcpSocket::readyRead, peer, [this] { received += peer->readAll(); });
    // Counted last, so that the lines written while joining stay out of newStatus().
    statusBefore = lines(form->Memo1).size();
    return true;
}

void PeerLink::send(const QList<QByteArray> &chunks)
{
    for (const QByteArray &chunk : chunks) {
        peer->write(chunk);
        // The wait runs the event loop, which both flushes the peer's buffer and lets the window
        // read.
        if (!QTest::qWaitFor([this] { return unread() == 0; }, kTimeout))
            qWarning("The window did not read what was sent: %lld bytes wait", unread());
        // Delivers what was posted during the read, before the next chunk is written.
        QCoreApplication::sendPostedEvents();
    }
}

QTcpSocket *PeerLink::windowEnd() const
{
    if (side == Side::Host)
        return form->ServerSocket1->ActiveConnections() > 0 ? form->ServerSocket1->Connections(0)->Tcp() : nullptr;
    return form->ClientSocket1->Socket()->Tcp();
}

qint64 PeerLink::unread() const
{
    QTcpSocket *window = windowEnd();
    // Adds the peer's Qt buffer, what its kernel has not had acknowledged, and what has arrived
    // but is unread. A byte that arrived but is not yet acknowledged counts twice, so use the sum
    // as a test for zero, not as an exact size.
    return peer->bytesToWrite() + systemQueue(peer->socketDescriptor(), SIOCOUTQ)
        + (window ? systemQueue(window->socketDescriptor(), SIOCINQ) : 0);
}

qint64 PeerLink::untaken() const
{
    QTcpSocket *window = windowEnd();
    return unread() + (window ? window->bytesAvailable() : 0);
}

bool PeerLink::waitUntilAllTaken() const
{
    // Each drop starts a fresh timeout: with 300 bytes waiting, a fall to 200 makes 200 the new
    // mark to get below.
    for (qint64 waiting = untaken(); waiting != 0; waiting = untaken()) {
        if (!QTest::qWaitFor([&] { return untaken() < waiting; }, kTimeout))
            return false;
    }
    return true;
}

QStringList PeerLink::newStatus() const
{
    // With statusBefore at 4 and six lines now, this gives the last two.
    return lines(form->Memo1).mid(statusBefore);
}

QStringList PeerLink::chat() const
{
    // Splitting an empty text gives one empty line, so an empty chat is told apart first.
    return form->Memo2->toPlainText().isEmpty() ? QStringList() : lines(form->Memo2);
}

QString PeerLink::opponent() const
{
    return side == Side::Host ? QStringLiteral("Gracz2: ") : QStringLiteral("Gracz1: ");
}

QString PeerLink::own() const
{
    return side == Side::Host ? QStringLiteral("Gracz1: ") : QStringLiteral("Gracz2: ");
}

void addSides()
{
    // The column must exist before rows are added to it.
    QTest::addColumn<Side>("side");
    QTest::newRow("host") << Side::Host;
    QTest::newRow("guest") << Side::Guest;
}
