// SPDX-License-Identifier: MIT
#pragma once

#include "support/TestSupport.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

enum class Side { Host, Guest };
Q_DECLARE_METATYPE(Side)

// The column "side" of a data function, with a row for each.
void addSides();

// A form in one role, joined with a plain socket that plays the other copy.
class PeerLink {
public:
    explicit PeerLink(Side side);

    // Joins the form and the peer; false when that did not happen in time.
    bool join();

    // Writes each chunk on its own: the window reads it from the system and looks at it
    // before the next is written, so that each arrives as a read of its own.
    void send(const QList<QByteArray> &chunks);

    // The window's end of the connection; none once the host has let it go.
    QTcpSocket *windowEnd() const;
    // Bytes the peer wrote that the window has not read yet: in the peer's socket or in
    // the system on either side.
    qint64 unread() const;
    // Those, and what the window has read ahead without taking it yet.
    qint64 untaken() const;
    // Waits until the window has taken every byte the peer wrote, for as long as it goes on
    // taking them: false once it has taken none for kTimeout.
    bool waitUntilAllTaken() const;

    QStringList newStatus() const;
    QStringList chat() const;
    QString opponent() const;
    QString own() const;

    Side side;
    std::unique_ptr<TForm1> form;
    QTcpServer server;
    std::unique_ptr<QTcpSocket> ownedPeer;
    QTcpSocket *peer = nullptr;
    QByteArray received;
    qsizetype statusBefore = 0;
};
