// SPDX-License-Identifier: MIT
#include "support/Sockets.h"

#include <QTcpServer>

#include <sys/socket.h>

// Finds ports and resets connections; the probe closes on return, so the port is not reserved.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

void resetConnection(QAbstractSocket &socket)
{
    // Lingering for zero seconds makes the close send a reset.
    const linger hard {1, 0};
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket.abort();
}
