// SPDX-License-Identifier: MIT
#pragma once

// How long a test waits for something that must happen.
constexpr int kTimeout = 5000;
// A failing lookup may wait for the resolver's own time-outs.
constexpr int kLookupTimeout = 60000;
// How long a test watches for something that must not happen.
constexpr int kQuiet = 400;
// A browser starting on a busy machine.
constexpr int kBrowserTimeout = 30000;
