// SPDX-License-Identifier: MIT
#pragma once

// Header only and without Qt Test, so that the fuzz targets, which are built without the
// test support library, find and answer the program's boxes the same way the tests do.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

// The program's modal box that is open now, if any.
inline QMessageBox *shownBox()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

// Clicks the box's "OK" as a user would; false when it has none.
inline bool answerBox(QMessageBox &box)
{
    QAbstractButton *ok = box.defaultButton() ? box.defaultButton() : box.buttons().value(0);
    if (!ok)
        return false;
    ok->click();
    return true;
}
