// SPDX-License-Identifier: MIT
#include "support/TestSupport.h"

#include <QSettings>
#include <QTemporaryDir>

void useOwnSettings()
{
    // The user's own recent hosts stay out of the tests, and the tests' out of the user's.
    static QTemporaryDir folder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder.path());
}
