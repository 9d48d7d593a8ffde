// SPDX-License-Identifier: MIT
// The benchmarks of the Windows program where no Windows build was given to measure.
#include "Bench.h"

#include <cstdio>

namespace bench {
namespace {

QList<Result> skipped(const char *name)
{
    std::printf("%s: skipped: needs the Windows build (scripts/windows.sh): give its folder to scripts/bench.sh "
                "as ZENKARO_WINDOWS_DIR\n",
                name);
    return {};
}

} // namespace

QList<Result> windowsStartUp(const Settings &)
{
    return skipped("winstart");
}

QList<Result> windowsMove(const Settings &)
{
    return skipped("winmove");
}

} // namespace bench
