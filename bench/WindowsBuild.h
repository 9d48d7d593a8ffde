// SPDX-License-Identifier: MIT
#pragma once

#include <QDir>

namespace bench {

// The Windows build the benchmarks were configured with (ZENKARO_WINDOWS_DIR), or the one
// the environment names; both it and Qt for Windows are then in the environment, where the
// tests' Wine helpers (tests/windows) read them.
QDir windowsBuild();

} // namespace bench
