// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <cstdio>

// Prints the command line's answer (help, version, a refused option) on the standard output
// or error (stdout or stderr). A Windows program with a window has no console of its own:
// started from one, it prints there; into a file or a pipe it prints as any program does.
void ConsolePrint(std::FILE *stream, const QString &text);
