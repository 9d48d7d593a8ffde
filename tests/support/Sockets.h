// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSocket>

// A loopback port that nothing listens on right now.
quint16 freePort();

// Closes the socket so that its peer sees a reset instead of an orderly close.
void resetConnection(QAbstractSocket &socket);
