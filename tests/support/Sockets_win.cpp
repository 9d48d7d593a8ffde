// SPDX-License-Identifier: MIT
#include "support/Sockets.h"

#include <winsock2.h>

// Linger on with zero seconds, through Winsock, makes the close inside abort() a reset.
void resetConnection(QAbstractSocket &socket)
{
    const linger hard {1, 0};
    ::setsockopt(SOCKET(socket.socketDescriptor()), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&hard),
        sizeof hard);
    socket.abort();
}
