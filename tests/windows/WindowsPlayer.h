// SPDX-License-Identifier: MIT
#pragma once

#include "support/PlayerProcess.h"

class WinePrefix;

// Where the player's window is shown: offscreen, or on Windows' own screen, whose windows
// get the system's messages (the prefix's graphics driver "null" shows them nowhere).
enum class WindowsScreen { Offscreen, System };

// The Windows path of a file of this computer, on Wine's drive Z:.
QString windowsPath(const QString &path);

// The prefix's environment for a Qt program of the Windows build on that screen, with Wine's
// fonts, logging to its standard error, its plugins also from Qt's own folder, where the
// offscreen one is.
QProcessEnvironment windowsQt(const WinePrefix &windows, WindowsScreen screen = WindowsScreen::Offscreen);

// The Windows build's test player, run under Wine in that prefix, with the libraries of the
// folder given (a Linux path; the Windows build's program folder when empty), Qt Test's from
// Qt's own folder.
PlayerProcess::Program windowsPlayer(const WinePrefix &windows, const QString &libraries = {},
                                     WindowsScreen screen = WindowsScreen::Offscreen);
