// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The name the user logged in under, as the system knows it.
QString UserName();
