// SPDX-License-Identifier: MIT
#pragma once

// The helpers for tests of the window, together with the rest of the support every such
// test uses: the box watcher, the loopback sockets and the time limits.
#include "support/BoxWatcher.h"
#include "support/Sockets.h"
#include "support/Timeouts.h"

#include "app/Unit1.h"

#include <QString>
#include <QStringList>

#include <memory>

// Points the program's settings at a place of this test process's own (a folder; on Windows,
// where they are in the registry, a key), removed at exit;
// makeForm() does it for every test.
void useOwnSettings();

// A shown main window whose both roles use the given port.
std::unique_ptr<TForm1> makeForm(quint16 port);

// Types text into a widget key by key, as a user would, Polish letters included.
void typeText(QWidget *widget, const QString &text);

// The lines of a memo.
QStringList lines(const QPlainTextEdit *memo);

// The nine captions, b1 to b9, joined into one text with "." for an empty cell.
QString captions(const TForm1 &form);

// Which cells are enabled, b1 to b9, as a text of "1" and "0".
QString enabledCells(const TForm1 &form);
