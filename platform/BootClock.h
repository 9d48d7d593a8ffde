// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// Milliseconds since the system started. Unlike the monotonic clock, this one goes on while
// the computer sleeps: a hold that ran out while a laptop's lid was closed has run out when
// it wakes.
qint64 BootMilliseconds();
