/*
 * Appends status lines to Memo1 and chat lines to Memo2.
 */
#include "app/Unit1.h"

void TForm1::AppendStatus(const QString &line)
{
    Memo1->appendPlainText(line);
}

void TForm1::AppendChat(const QString &line)
{
    Memo2->appendPlainText(line);
}
