// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "game/Players.h"
#include "game/Rules.h"
#include "messages/Wire.h"

#include <QPushButton>

namespace {

// What a move led to, told after the move itself where there is one.
QString AfterMove(const QString &move, const QString &outcome)
{
    return move.isEmpty() ? outcome : move + QLatin1Char(' ') + outcome;
}

} // namespace

// Returns the message for the opponent, which SendMove sends. A finished game yields a result
// message in place of the move, and only after EndGame has returned.
QString TForm1::EvaluateBoard(const QString &code, const QString &move)
{
    const int digit = LocalPlayer(isServer).digit;
    switch (JudgeBoardCode(code, digit)) {
    case Outcome::Won: {
        GameEnded(GameResult::Won);
        const QString notice = QStringLiteral("Wygrałes!!!");
        // The winning line comes from the code, not the buttons, which EndGame clears.
        // Outcome::Won guarantees that CompleteLine has a value, because JudgeBoardCode tested the
        // same code and digit.
        EndGame(notice, AfterMove(move, notice + QStringLiteral(" Linia: ") + PlacesOf(*CompleteLine(code, digit))));
        return ResultMessage(true);
    }
    case Outcome::Drawn: {
        GameEnded(GameResult::Drawn);
        const QString notice = QStringLiteral("Remis!!!");
        EndGame(notice, AfterMove(move, notice));
        return ResultMessage(false);
    }
    case Outcome::Playing:
        Announce(AfterMove(move, QStringLiteral("Trwa Tura Przeciwnika...")));
        break;
    }
    return MoveMessage(code);
}
