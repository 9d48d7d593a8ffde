// SPDX-License-Identifier: MIT
#pragma once

#include "support/PlayerProcess.h"

class WinePrefix;

// The Windows build's test player, run under Wine in that prefix, offscreen, with Qt's
// libraries of the Windows build.
PlayerProcess::Program windowsPlayer(const WinePrefix &windows);
