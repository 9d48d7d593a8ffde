// SPDX-License-Identifier: MIT
#include "game/Rules.h"

#include "game/Players.h"
#include "platform/Convert.h"

namespace {

// Cells of the eight lines, numbered from 1, in the order they are examined.
constexpr int kLines[8][3] = {
    {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, // rows
    {1, 4, 7}, {2, 5, 8}, {3, 6, 9}, // columns
    {1, 5, 9}, {3, 5, 7},            // diagonals
};

} // namespace

QString BoardCodeOf(const std::array<QString, 9> &captions)
{
    QString code;
    for (const QString &caption : captions) {
        if (caption.isEmpty())
            code += QLatin1Char('0');
        else if (caption == kHostPlayer.mark)
            code += QString::number(kHostPlayer.digit);
        else if (caption == kGuestPlayer.mark)
            code += QString::number(kGuestPlayer.digit);
    }
    return code;
}

Outcome JudgeBoardCode(const QString &code, int playerDigit)
{
    // A complete line leaves the counter at 3 or more for good.
    int counter = 0;
    for (const auto &line : kLines) {
        for (const int cell : line) {
            if (StrToInt(code.mid(cell - 1, 1)) == playerDigit)
                ++counter;
        }
        if (counter < 3)
            counter = 0;
    }
    if (counter != 0)
        return Outcome::Won;
    if (!code.contains(QLatin1Char('0')))
        return Outcome::Drawn;
    return Outcome::Playing;
}
