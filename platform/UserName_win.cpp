// SPDX-License-Identifier: MIT
#include "platform/UserName.h"

#include <windows.h>
#include <lmcons.h>

QString UserName()
{
    wchar_t name[UNLEN + 1];
    DWORD length = UNLEN + 1;
    if (!::GetUserNameW(name, &length))
        return qEnvironmentVariable("USERNAME");
    // The length counts the terminating null.
    return QString::fromWCharArray(name, int(length) - 1);
}
