// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include <optional>

// What the command line asks for: the port both roles use, whether the host opens it on
// the router and the port of its page for browsers, or an early exit (help, version, a bad
// option) with the text to print and the exit code.
struct StartOptions {
    quint16 port = 30;
    // The port of the page a guest plays from in a browser; 0 serves none.
    quint16 webPort = 8030;
    bool internet = true;
    std::optional<int> exitCode;
    QString output;
    QString error;
};

StartOptions ParseCommandLine(const QStringList &arguments);
