// SPDX-License-Identifier: MIT
#include "platform/SocketErrors.h"

// Words socket failures as messages, with SocketErrorText taking its description from the
// platform's SystemErrorDescription.
QString AsyncSocketErrorText(int code)
{
    return QStringLiteral("Asynchronous socket error %1").arg(code);
}

QString SocketErrorText(int code, const QString &api)
{
    QString description = SystemErrorDescription(code);
    // Strips any mix at the end: "Refused. " loses the blank, then the full stop.
    while (!description.isEmpty() && (description.back().isSpace() || description.back() == QLatin1Char('.')))
        description.chop(1);
    return QStringLiteral("Windows socket error: %1 (%2), on API '%3'").arg(description).arg(code).arg(api);
}
