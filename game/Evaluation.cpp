// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "game/Players.h"
#include "game/Rules.h"
#include "messages/Wire.h"

QString TForm1::EvaluateBoard(const QString &code)
{
    switch (JudgeBoardCode(code, LocalPlayer(isServer).digit)) {
    case Outcome::Won:
        GameEnded(GameResult::Won);
        EndGame(QStringLiteral("Wygrałes!!!"));
        return ResultMessage(true);
    case Outcome::Drawn:
        GameEnded(GameResult::Drawn);
        EndGame(QStringLiteral("Remis!!!"));
        return ResultMessage(false);
    case Outcome::Playing:
        break;
    }
    return MoveMessage(code);
}
