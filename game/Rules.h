// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <array>
#include <optional>

// The rules of the game, apart from any window. A board code is nine characters, one per
// cell row by row from the top left: "0" empty, "1" for "X", "2" for "O".

// The board code of nine cell captions. A caption other than "", "X" or "O" adds nothing,
// so such a board gives a shorter code.
QString BoardCodeOf(const std::array<QString, 9> &captions);

enum class Outcome { Playing, Won, Drawn };

// The cells of a row, column or diagonal, numbered from 1.
using Line = std::array<int, 3>;

// The first line, in the order rows, columns, diagonals, that holds three of the player's
// digit (1 or 2); none when no line does. Every line is read, so a code with a character
// that is not a digit, or one shorter than nine, raises EConvertError at its first bad cell
// whatever the lines hold.
std::optional<Line> CompleteLine(const QString &code, int playerDigit);

// Judges a board after a move of the player with the given digit (1 or 2): won when a row,
// column or diagonal holds three of that digit, else drawn when no "0" is left, else the
// game goes on. A bad code raises EConvertError as CompleteLine does.
Outcome JudgeBoardCode(const QString &code, int playerDigit);
