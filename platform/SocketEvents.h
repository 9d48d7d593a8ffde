// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>

#include <functional>

class TCustomWinSocket;
using TObject = QObject;

// The kind of operation that failed, as the error notifications report it.
enum class TErrorEvent { eeGeneral, eeSend, eeReceive, eeConnect, eeDisconnect, eeAccept, eeLookup };

// The notifications the socket components give the program, one handler each. An error
// handler may set the code to 0 to keep the component from raising the error.
using TSocketNotifyEvent = std::function<void(TObject *Sender, TCustomWinSocket *Socket)>;
using TSocketErrorEvent =
    std::function<void(TObject *Sender, TCustomWinSocket *Socket, TErrorEvent ErrorEvent, int &ErrorCode)>;
