// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>

// The game's icon for its windows, from the program's own resources.
QIcon WindowIcon();
