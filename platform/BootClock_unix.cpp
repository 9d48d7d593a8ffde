// SPDX-License-Identifier: MIT
#include "platform/BootClock.h"

#include <ctime>

// Adds whole seconds and nanoseconds of CLOCK_BOOTTIME, cut down to full milliseconds.
qint64 BootMilliseconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}
