// SPDX-License-Identifier: MIT
#include "game/Players.h"

// Both lookups return references to these two constants, so for one flag they give opposite
// players without copying.
const Player kHostPlayer {QStringLiteral("Gracz1"), QStringLiteral("X"), 1};
const Player kGuestPlayer {QStringLiteral("Gracz2"), QStringLiteral("O"), 2};

const Player &LocalPlayer(unsigned char isServer)
{
    return isServer == 1 ? kHostPlayer : kGuestPlayer;
}

const Player &OpponentOf(unsigned char isServer)
{
    return isServer == 1 ? kGuestPlayer : kHostPlayer;
}
