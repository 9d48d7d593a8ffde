// SPDX-License-Identifier: MIT
#include "support/Sockets.h"

#include <QRandomGenerator>
#include <QTcpServer>

// Below the range the system takes the ports of outgoing connections from (32768 and on):
// a port it handed out to listen on could be any suite's next connection's own, and taken
// that way before the test listens on it. Chosen at random, as suites run side by side.
quint16 freePort()
{
    constexpr quint32 kFirst = 20000;
    constexpr quint32 kEnd = 32768;
    for (;;) {
        const auto port = quint16(QRandomGenerator::global()->bounded(kFirst, kEnd));
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, port))
            return port;
    }
}
