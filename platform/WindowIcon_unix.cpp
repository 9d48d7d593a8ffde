// SPDX-License-Identifier: MIT
#include "platform/WindowIcon.h"

// The drawing itself, sharp at whatever size the desktop asks for.
QIcon WindowIcon()
{
    return QIcon(QStringLiteral(":/zenkaro.svg"));
}
