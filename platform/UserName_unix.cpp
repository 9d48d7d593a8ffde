// SPDX-License-Identifier: MIT
#include "platform/UserName.h"

#include <pwd.h>
#include <unistd.h>

// Asks the password database first, the environment second.
QString UserName()
{
    const passwd *entry = getpwuid(geteuid());
    // An id without an entry yields USER, a null string if unset.
    return entry ? QString::fromLocal8Bit(entry->pw_name) : qEnvironmentVariable("USER");
}
