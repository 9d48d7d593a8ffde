// SPDX-License-Identifier: MIT
#pragma once

// What assistive technology is told about the window beyond what Qt says by itself: the
// window is an application's main window; the board a panel of cells, without its bars,
// whose focus may rest at a locked cell; the host field holds its list and says whether it
// is open; the announcer is a notification.
void InstallAccessibility();
