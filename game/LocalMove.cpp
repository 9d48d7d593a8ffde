// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "app/BoardPanel.h"

#include "game/Players.h"

#include <QPushButton>

void TForm1::PlaceLocalMark(QPushButton *cell)
{
    const QString mark = LocalPlayer(isServer).mark;
    SetCellMark(cell, mark);
    // The board is locked now: the focus stays where the mark was put, not on the next
    // control that would take it.
    if (focusWidget() == cell)
        Panel1->KeepFocus(cell);
    SendMove(QStringLiteral("Ty: %1, %2.").arg(mark, PlaceOf(cell)));
}

void TForm1::b1Click(TObject *) { PlaceLocalMark(b1); }
void TForm1::b2Click(TObject *) { PlaceLocalMark(b2); }
void TForm1::b3Click(TObject *) { PlaceLocalMark(b3); }
void TForm1::b4Click(TObject *) { PlaceLocalMark(b4); }
void TForm1::b5Click(TObject *) { PlaceLocalMark(b5); }
void TForm1::b6Click(TObject *) { PlaceLocalMark(b6); }
void TForm1::b7Click(TObject *) { PlaceLocalMark(b7); }
void TForm1::b8Click(TObject *) { PlaceLocalMark(b8); }
void TForm1::b9Click(TObject *) { PlaceLocalMark(b9); }

void TForm1::SendMove(const QString &move)
{
    AppendStatus(QStringLiteral("Trwa Tura Przeciwnika..."));
    SetBoardEnabled(false);
    const QString code = BuildBoardCode();
    SendToOpponent(EvaluateBoard(code, move));
}
