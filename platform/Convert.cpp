// SPDX-License-Identifier: MIT
#include "platform/Convert.h"

#include "platform/Exceptions.h"

// Parses decimal text strictly: toInt skips white space at either end, so " 7" would pass without
// the separate look at the first and last character.
int StrToInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    const bool plainDigits = !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace();
    if (!ok || !plainDigits)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}
