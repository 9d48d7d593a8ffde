// SPDX-License-Identifier: MIT
#include "app/Options.h"

#include "platform/HostAndPort.h"

#include <QCommandLineParser>

// Turns the arguments into a StartOptions and neither prints nor exits itself: main does both when
// exitCode is set, and starts the game when it is empty. The checks run in a fixed order and the
// first that applies returns: parse errors, stray arguments, help, version, then the ports. So a
// mistyped option next to --help gives the error with exit code 2, not the help text.
StartOptions ParseCommandLine(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zenkaro Online: kółko i krzyżyk dla dwóch graczy przez sieć."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("TCP port to host on and to join (1-65535, default 30)."),
                                        QStringLiteral("N"));
    parser.addOption(portOption);
    const QCommandLineOption noInternetOption(
        QStringLiteral("no-internet"),
        QStringLiteral("While hosting, do not ask the router (UPnP-IGD, NAT-PMP) to forward the port from the "
                       "internet to this computer. Without it anyone on the internet can reach the port while "
                       "hosting; after a crash the router keeps it open for an hour at most."));
    parser.addOption(noInternetOption);
    const QCommandLineOption webPortOption(
        QStringLiteral("web-port"),
        QStringLiteral("While hosting, also serve on this TCP port the page through which a friend plays from a "
                       "browser (default 8030; 0 turns it off)."),
        QStringLiteral("N"));
    parser.addOption(webPortOption);

    StartOptions options;
    // parse() leaves errors to the caller, where process() would print them and end the program.
    if (!parser.parse(arguments)) {
        options.exitCode = 2;
        options.error = parser.errorText();
        return options;
    }
    if (!parser.positionalArguments().isEmpty()) {
        options.exitCode = 2;
        options.error = QStringLiteral("Unexpected argument: %1").arg(parser.positionalArguments().constFirst());
        return options;
    }
    // addHelpOption() also defines --help-all but returns only the help option, so the other is
    // asked for by name.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        options.exitCode = 0;
        options.output = parser.helpText();
        return options;
    }
    if (parser.isSet(versionOption)) {
        options.exitCode = 0;
        options.output = QStringLiteral("zenkaro %1\n").arg(QStringLiteral(ZENKARO_VERSION));
        return options;
    }
    // An option not given leaves the default in port; of one given twice, the last value counts.
    const auto readPort = [&](const QCommandLineOption &option, uint lowest, quint16 &port) {
        if (!parser.isSet(option))
            return true;
        const QString value = parser.value(option);
        const std::optional<quint16> number = PortNumber(value);
        if (!number || *number < lowest) {
            options.exitCode = 2;
            options.error = QStringLiteral("Invalid port '%1': give a number from %2 to 65535.").arg(value).arg(lowest);
            return false;
        }
        port = *number;
        return true;
    };
    // Only the web port may be 0: --port 0 is below 1 and fails, --web-port 0 passes. A bad game
    // port returns before the web port is read, so its error is the one kept.
    if (!readPort(portOption, 1, options.port) || !readPort(webPortOption, 0, options.webPort))
        return options;
    options.internet = !parser.isSet(noInternetOption);
    return options;
}
