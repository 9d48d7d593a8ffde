// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractSocket>

// A port that nothing listens on right now, and that no outgoing connection takes.
quint16 freePort();

// Closes the socket so that its peer sees a reset instead of an orderly close.
void resetConnection(QAbstractSocket &socket);
