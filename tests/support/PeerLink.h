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

    // Writes each chunk on its own, giving the form a moment in between so that the chunks
    // usually arrive as separate reads.
    void send(const QList<QByteArray> &chunks);

    // The window's end of the connection.
    QTcpSocket *windowEnd() const;
    // Whether the window has taken every byte the peer wrote: none waits in the peer's
    // socket, in the system on either side or in what the window has read ahead.
    bool allTaken() const;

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
