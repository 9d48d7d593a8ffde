// SPDX-License-Identifier: MIT
#include "roles/WhereToJoin.h"

QString WhereToJoinLine(const QStringList &ipv4, const QString &lanName, const QStringList &ipv6, quint16 port)
{
    QStringList places = ipv4;
    if (!lanName.isEmpty())
        places << lanName;
    places << ipv6;
    const QString where = places.isEmpty() ? QStringLiteral("brak sieci") : places.join(QStringLiteral(", "));
    return QStringLiteral("Adresy tego komputera: %1 (port %2)").arg(where).arg(port);
}
