// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>
#include <QWidget>

#include <memory>

// A window of that size with as many plain QWidgets in a grid: the cheapest window of the
// game's size and number of widgets.
std::unique_ptr<QWidget> bareWindow(int children, QSize size);
