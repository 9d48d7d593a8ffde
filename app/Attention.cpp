/*
 * Signals through the desktop that the window wants the user.
 */
#include "app/Unit1.h"

#include <QApplication>

void TForm1::AskForAttention()
{
    // With no duration given, the alert lasts until the window becomes active.
    QApplication::alert(this);
}
