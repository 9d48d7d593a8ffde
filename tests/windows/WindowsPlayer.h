// SPDX-License-Identifier: MIT
#pragma once

#include "support/PlayerProcess.h"

class WinePrefix;

// The Windows build's test player, run under Wine in that prefix, offscreen, with the
// libraries of the folder given (a Linux path; the Windows build's program folder when
// empty), Qt Test's from Qt's own folder.
PlayerProcess::Program windowsPlayer(const WinePrefix &windows, const QString &libraries = {});
