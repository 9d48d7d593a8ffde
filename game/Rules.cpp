// SPDX-License-Identifier: MIT
#include "game/Rules.h"

#include "game/Players.h"
#include "platform/Convert.h"

namespace {

// The eight lines in the order they are examined.
constexpr std::array<Line, 8> kLines {{
    {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, // rows
    {1, 4, 7}, {2, 5, 8}, {3, 6, 9}, // columns
    {1, 5, 9}, {3, 5, 7},            // diagonals
}};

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

std::optional<Line> CompleteLine(const QString &code, int playerDigit)
{
    std::optional<Line> complete;
    for (const Line &line : kLines) {
        int own = 0;
        for (const int cell : line) {
            // Cell 1 is character 0. Past the end of a short code mid() gives an empty string,
            // which StrToInt rejects.
            if (StrToInt(code.mid(cell - 1, 1)) == playerDigit)
                ++own;
        }
        // The first match is kept while reading goes on: for "111100100" and digit 1 the top row
        // is returned, although the left column is complete too.
        if (own == 3 && !complete)
            complete = line;
    }
    return complete;
}

Outcome JudgeBoardCode(const QString &code, int playerDigit)
{
    // The win is tested before the draw because the last free cell may complete a line:
    // "111221212" is full, yet won for digit 1.
    if (CompleteLine(code, playerDigit))
        return Outcome::Won;
    if (!code.contains(QLatin1Char('0')))
        return Outcome::Drawn;
    return Outcome::Playing;
}
