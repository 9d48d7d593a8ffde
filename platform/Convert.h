// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// Decimal text to integer; raises EConvertError "'<text>' is not a valid integer value"
// for anything that is not an optionally signed decimal number in the int range.
int StrToInt(const QString &text);
