// SPDX-License-Identifier: MIT
#include "WindowsBuild.h"

#include <QtGlobal>

namespace bench {

// Writes compile-time defaults into the process's own environment, so call it before anything
// reads or copies these variables.
QDir windowsBuild()
{
    // A variable that is set but empty also takes the default.
    if (qEnvironmentVariableIsEmpty("ZENKARO_WINDOWS_DIR"))
        qputenv("ZENKARO_WINDOWS_DIR", ZENKARO_WINDOWS_DIR);
    if (qEnvironmentVariableIsEmpty("ZENKARO_WINDOWS_QT"))
        qputenv("ZENKARO_WINDOWS_QT", ZENKARO_WINDOWS_QT);
    return QDir(qEnvironmentVariable("ZENKARO_WINDOWS_DIR"));
}

} // namespace bench
