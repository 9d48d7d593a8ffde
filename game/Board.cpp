// SPDX-License-Identifier: MIT
#include "app/Unit1.h"

#include "game/Players.h"
#include "game/Rules.h"
#include "platform/Convert.h"
#include "platform/Dialogs.h"

#include <QPushButton>
#include <QStringList>

#include <algorithm>

// Row by row from the top left. Marks(), the names in PlaceOf() and the digits read by
// ApplyBoardCode() rely on this order.
std::array<QPushButton *, 9> TForm1::Cells() const
{
    return {b1, b2, b3, b4, b5, b6, b7, b8, b9};
}

// Sets text and accessible name together; calling setText() alone would leave a screen reader
// announcing the old mark.
void TForm1::SetCellMark(QPushButton *cell, const QString &mark)
{
    cell->setText(mark);
    NameCellForScreenReaders(cell);
}

// The cell must be one of the nine, as its position in Cells() is the index into the names.
QString TForm1::PlaceOf(const QPushButton *cell) const
{
    static const char *const places[] = {
        "lewy górny róg", "góra, środek", "prawy górny róg",
        "lewa strona, środek", "środek", "prawa strona, środek",
        "lewy dolny róg", "dół, środek", "prawy dolny róg",
    };
    const auto cells = Cells();
    return QString::fromUtf8(places[std::find(cells.begin(), cells.end(), cell) - cells.begin()]);
}

// A screen reader announces a cell by its place and its mark, e.g. "Pole środek: X".
void TForm1::NameCellForScreenReaders(QPushButton *cell)
{
    const QString mark = cell->text().isEmpty() ? QStringLiteral("puste") : cell->text();
    cell->setAccessibleName(QStringLiteral("Pole %1: %2").arg(PlaceOf(cell), mark));
}

// A Line numbers its cells from 1, so cell 5 is index 4, "środek". The places are joined by
// semicolons because some contain a comma.
QString TForm1::PlacesOf(const Line &line) const
{
    const auto cells = Cells();
    QStringList places;
    for (const int cell : line)
        places.append(PlaceOf(cells[size_t(cell - 1)]));
    return places.join(QStringLiteral("; "));
}

std::array<QString, 9> TForm1::Marks() const
{
    const auto cells = Cells();
    std::array<QString, 9> marks;
    std::transform(cells.begin(), cells.end(), marks.begin(), [](const QPushButton *cell) { return cell->text(); });
    return marks;
}

// Compares the board with an earlier Marks() and describes the first cell that was empty and now
// is not, e.g. "X, środek". Empty when no cell was filled.
QString TForm1::NewMarkOn(const std::array<QString, 9> &before) const
{
    const auto cells = Cells();
    for (size_t n = 0; n < cells.size(); ++n) {
        if (before[n].isEmpty() && !cells[n]->text().isEmpty())
            return cells[n]->text() + QStringLiteral(", ") + PlaceOf(cells[n]);
    }
    return {};
}

void TForm1::SetBoardEnabled(bool enabled)
{
    for (QPushButton *cell : Cells())
        cell->setEnabled(enabled);
}

// Leaves the cells enabled or disabled as they were.
void TForm1::ClearBoard()
{
    for (QPushButton *cell : Cells())
        SetCellMark(cell, QString());
}

QString TForm1::BuildBoardCode() const
{
    return BoardCodeOf(Marks());
}

// Digit n belongs to cell n: "100020000" puts the host's mark in the top left corner and the
// guest's in the centre, disables both and enables the other seven. A 0 does not erase a mark
// already there.
void TForm1::ApplyBoardCode(const QString &code)
{
    const auto cells = Cells();
    for (qsizetype n = 0; n < qsizetype(cells.size()); ++n) {
        QPushButton *cell = cells[size_t(n)];
        switch (StrToInt(code.mid(n, 1))) {
        case 0:
            cell->setEnabled(true);
            break;
        case 1:
            SetCellMark(cell, kHostPlayer.mark);
            cell->setEnabled(false);
            break;
        case 2:
            SetCellMark(cell, kGuestPlayer.mark);
            cell->setEnabled(false);
            break;
        default:
            break;
        }
    }
}

// The board is cleared and disabled only after ShowMessage() returns.
void TForm1::EndGame(const QString &notice, const QString &said)
{
    AskForAttention();
    Announce(said);
    Announce(ScoreText() + QLatin1Char('.'));
    ShowMessage(notice);
    ClearBoard();
    SetBoardEnabled(false);
}
