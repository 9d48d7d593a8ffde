#include "app/Options.h"
#include "app/Unit1.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QIcon>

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
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/zenkaro.svg")));
    try {
        TForm1 window;
        Form1 = &window;
        window.ServerSocket1->Port = options.port;
        window.ClientSocket1->Port = options.port;
        window.show();
        application.exec();
        Form1 = nullptr;
    } catch (...) {
        Form1 = nullptr;
        ShowException(std::current_exception());
    }
    return 0;
}
