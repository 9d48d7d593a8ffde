// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The game's texts travel in Windows-1250, the same bytes on every system. A character the
// code page lacks becomes "?", one that only formats or joins others is left out.
QByteArray ToWire(const QString &text);
QString FromWire(const QByteArray &bytes);
