// SPDX-License-Identifier: MIT
#pragma once

#include <QHostAddress>
#include <QString>

// The host's status line about its address on the internet: the router's external address
// and port, or why there is none to give out. A null address: the router opened nothing.
QString InternetAddressLine(const QHostAddress &external, quint16 port);
