// SPDX-License-Identifier: MIT
#include "app/Options.h"
#include "app/StartUp.h"
#include "platform/WindowIcon.h"

#include <QApplication>

#include <cstdio>

namespace {

StartOptions readCommandLine(int &argc, char **argv)
{
    // The command line is read before any window system is needed, so --help and
    // --version work without a display.
    const QCoreApplication parsing(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(ZENKARO_VERSION));
    return ParseCommandLine(QCoreApplication::arguments());
}

} // namespace

int main(int argc, char *argv[])
{
    const StartOptions options = readCommandLine(argc, argv);
    if (options.exitCode) {
        std::fputs(qPrintable(options.output), stdout);
        if (!options.error.isEmpty())
            std::fprintf(stderr, "zenkaro: %s\n", qPrintable(options.error));
        return *options.exitCode;
    }

    QApplication application(argc, argv);
    QApplication::setWindowIcon(WindowIcon());
    return RunGame(options);
}
