// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include <optional>

// What the command line asks for: the port both roles use and whether the host opens it on
// the router, or an early exit (help, version, a bad option) with the text to print and the
// exit code.
struct StartOptions {
    quint16 port = 30;
    bool internet = true;
    std::optional<int> exitCode;
    QString output;
    QString error;
};

StartOptions ParseCommandLine(const QStringList &arguments);
