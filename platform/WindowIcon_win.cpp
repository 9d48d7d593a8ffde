// SPDX-License-Identifier: MIT
#include "platform/WindowIcon.h"

// Qt for Windows here has no Qt SVG: the drawing comes as pictures of the sizes Windows
// shows (packaging/icons/make-icons.sh).
QIcon WindowIcon()
{
    QIcon icon;
    for (const int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/icons/zenkaro-%1.png").arg(size), QSize(size, size));
    return icon;
}
