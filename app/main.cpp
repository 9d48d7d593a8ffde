// SPDX-License-Identifier: MIT
#include "app/Options.h"
#include "app/StartUp.h"
#include "platform/Console.h"

#include <QApplication>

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
        ConsolePrint(stdout, options.output);
        if (!options.error.isEmpty())
            ConsolePrint(stderr, QStringLiteral("zenkaro: %1\n").arg(options.error));
        return *options.exitCode;
    }

    QApplication application(argc, argv);
    return RunGame(options);
}
