// SPDX-License-Identifier: MIT
#pragma once

// What assistive technology is told about the window beyond what Qt says by itself: the
// window is an application's main window and the board a panel of cells, without its bars, and the
// announcer a notification.
void InstallAccessibility();
