// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The game's texts travel in Windows-1250. A character the code page lacks becomes "?".
QByteArray ToWire(const QString &text);
QString FromWire(const QByteArray &bytes);
