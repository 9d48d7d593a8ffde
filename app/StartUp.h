// SPDX-License-Identifier: MIT
#pragma once

struct StartOptions;

// Builds the main window, runs the event loop until the window is closed and returns the
// exit code: 0, also when start-up failed and the error box has shown why.
int RunGame(const StartOptions &options);
