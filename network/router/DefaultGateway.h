// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>

// The IPv4 default gateway of the main routing table; null when there is none.
QHostAddress DefaultGateway();

// The IPv6 default gateway of the main routing table, with the interface it lies on as its
// scope; null when there is none.
QHostAddress DefaultGateway6();
