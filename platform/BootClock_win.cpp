// SPDX-License-Identifier: MIT
#include "platform/BootClock.h"

#include <windows.h>

// The tick count goes on through sleep and hibernation, as the unbiased interrupt time
// does not.
qint64 BootMilliseconds()
{
    return qint64(::GetTickCount64());
}
