// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

#include <functional>

// Runs `work` once, on the event loop right after the pass that painted the window's first
// frame: what a player does not need to see the window waits until it shows.
void AfterFirstFrame(QWidget *window, std::function<void()> work);
