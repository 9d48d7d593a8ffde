// SPDX-License-Identifier: MIT
#include "support/Sockets.h"

#include <sys/socket.h>

// Linger on with zero seconds makes the close inside abort() send a reset.
void resetConnection(QAbstractSocket &socket)
{
    const linger hard {1, 0};
    ::setsockopt(int(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    socket.abort();
}
