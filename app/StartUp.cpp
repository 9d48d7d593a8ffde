// SPDX-License-Identifier: MIT
#include "app/StartUp.h"

#include "app/Options.h"
#include "app/Unit1.h"
#include "network/page/WebGuest.h"
#include "platform/Dialogs.h"
#include "platform/SystemEnd.h"
#include "platform/WinSocket.h"

#include <QApplication>

int RunGame(const StartOptions &options)
{
    try {
        TForm1 window;
        Form1 = &window;
        window.ServerSocket1->Port = options.port;
        window.ClientSocket1->Port = options.port;
        window.InternetPortMapping = options.internet;
        window.WebGuest1->Port = options.webPort;
        // At a session's end the system ends the program once it has answered: the ends of
        // its connections are sent before that.
        EndOnSystemRequest(&window, [&window] {
            window.EndConnections();
            FinishClosing();
        });
        window.show();
        QApplication::exec();
        Form1 = nullptr;
    } catch (...) {
        Form1 = nullptr;
        ShowException(std::current_exception());
    }
    FinishClosing();
    return 0;
}
