// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// A player as the game names and marks them: the host is "Gracz1" with "X" (digit 1 of the
// board code), the guest "Gracz2" with "O" (digit 2).
struct Player {
    QString name;
    QString mark;
    int digit;
};

extern const Player kHostPlayer;
extern const Player kGuestPlayer;

// The local player and the opponent for a role flag; only 1 means the host.
const Player &LocalPlayer(unsigned char isServer);
const Player &OpponentOf(unsigned char isServer);
