// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// Windows-1250 as the Linux copies before the program's own table converted it, with Qt's
// converter (ICU): what the table is compared with and measured against. Qt for Windows
// built without ICU has no such converter.
bool QtCodepagePresent();
QByteArray QtCodepageToWire(const QString &text);
QString QtCodepageFromWire(const QByteArray &bytes);
