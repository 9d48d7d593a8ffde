// SPDX-License-Identifier: MIT
#include "platform/Console.h"

// Writes the text in the local 8-bit encoding, adding no line end.
void ConsolePrint(std::FILE *stream, const QString &text)
{
    std::fputs(qPrintable(text), stream);
}
