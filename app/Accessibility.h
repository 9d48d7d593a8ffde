// SPDX-License-Identifier: MIT
#pragma once

// What assistive technology is told about the window beyond what Qt says by itself: the
// window is an application's main window; the board a panel of cells, without its bars,
// whose focus may rest at a locked cell; the announcer is a notification.
void InstallAccessibility();
