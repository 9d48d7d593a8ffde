// SPDX-License-Identifier: MIT
#pragma once

#include <QFrame>
#include <QPalette>
#include <QPointer>
#include <QPushButton>
#include <QString>

class JoinCode;

// The white board the cells stand on. It paints its white itself instead of taking it as a
// palette: the cells would inherit that palette, each as a palette of its own, and the
// style keeps a button's picture under its palette, so every cell would be drawn afresh
// rather than from the picture of the one before.
class BoardPanel : public QFrame {
    Q_OBJECT

public:
    explicit BoardPanel(QWidget *parent = nullptr);

    // What the cells are drawn in: the application's colours on the board's white, their
    // marks black while they are disabled. One palette for all of them, so that the style
    // draws a picture once for every cell alike.
    const QPalette &CellPalette() const { return m_cellPalette; }

    // Holds the keyboard focus at a cell that is locked, or about to be, and so cannot hold
    // it itself: a screen reader is told that the focus is at the cell, and an arrow key goes
    // on from there.
    void KeepFocus(QWidget *cell);
    // The cell at which the board holds the focus, or nullptr.
    QWidget *KeptAt() const;
    // Moves the focus from a cell to the next cell in an arrow key's direction, along the
    // cell's row or column: onto it when it is open to play, else kept at it, so that taken
    // cells are read on the way. Nothing where there is no cell that way.
    void MoveFocus(const QWidget *from, int key);

    // While a host waits for a guest and serves the page for one in a browser: the code of
    // the page's link over the idle board, which a screen reader then reads as that link.
    // Hidden again, the board is as it was.
    void ShowJoinCode(const QString &link);
    void HideJoinCode();
    // The code shown over the board, or nullptr.
    QWidget *ShownJoinCode() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void MakeCellPalette();
    void TellFocusAtPlace();

    QPalette m_cellPalette;
    QPointer<QWidget> m_place;
    JoinCode *m_joinCode = nullptr;
    // The board's own name and description, while the code's stand in for them.
    QString m_name;
    QString m_description;
};

// A cell of the board, standing on a BoardPanel: drawn in the board's cell palette, on
// the board's white.
class BoardCell : public QPushButton {
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // The arrow keys move across the board in two dimensions.
    void keyPressEvent(QKeyEvent *event) override;
};
