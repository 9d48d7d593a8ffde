#include "app/Unit1.h"

#include "platform/Convert.h"

namespace {

// Cells of the eight lines, numbered from 1, in the order they are examined.
constexpr int kLines[8][3] = {
    {1, 2, 3}, {4, 5, 6}, {7, 8, 9}, // rows
    {1, 4, 7}, {2, 5, 8}, {3, 6, 9}, // columns
    {1, 5, 9}, {3, 5, 7},            // diagonals
};

} // namespace

QString TForm1::EvaluateBoard(const QString &code)
{
    const int player = isServer == 1 ? 1 : 2;
    // Every line is read, so a malformed code fails at its first bad cell whatever the
    // lines before it hold; a complete line leaves the counter at 3 or more for good.
    int counter = 0;
    for (const auto &line : kLines) {
        for (const int cell : line) {
            if (StrToInt(code.mid(cell - 1, 1)) == player)
                ++counter;
        }
        if (counter < 3)
            counter = 0;
    }
    if (counter != 0) {
        EndGame(QStringLiteral("Wygrałes!!!"));
        return QStringLiteral("3$1");
    }
    if (!code.contains(QLatin1Char('0'))) {
        EndGame(QStringLiteral("Remis!!!"));
        return QStringLiteral("3$0");
    }
    return QStringLiteral("1$") + code;
}
