// SPDX-License-Identifier: MIT
#include "network/router/DefaultGateway.h"

#include <QFile>
#include <QtEndian>

QHostAddress DefaultGateway()
{
    QFile routes(QStringLiteral("/proc/net/route"));
    if (!routes.open(QIODevice::ReadOnly))
        return {};
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ..., addresses in hexadecimal
    // as they lie in memory, in network order.
    constexpr uint kUpGateway = 0x1 | 0x2;
    QHostAddress gateway;
    uint bestMetric = 0;
    routes.readLine();
    while (!routes.atEnd()) {
        const QList<QByteArray> fields = routes.readLine().simplified().split(' ');
        if (fields.size() < 8 || fields[1] != "00000000" || fields[7] != "00000000")
            continue;
        bool ok = false;
        const quint32 address = fields[2].toUInt(&ok, 16);
        if (!ok || (fields[3].toUInt(nullptr, 16) & kUpGateway) != kUpGateway)
            continue;
        const uint metric = fields[6].toUInt();
        if (gateway.isNull() || metric < bestMetric) {
            gateway = QHostAddress(qFromBigEndian(address));
            bestMetric = metric;
        }
    }
    return gateway;
}

QHostAddress DefaultGateway6()
{
    QFile routes(QStringLiteral("/proc/net/ipv6_route"));
    if (!routes.open(QIODevice::ReadOnly))
        return {};
    // Destination, its prefix length, source, its prefix length, next hop, metric, use,
    // references, flags, interface; addresses in hexadecimal, in network order.
    constexpr uint kUpGateway = 0x1 | 0x2;
    QHostAddress gateway;
    uint bestMetric = 0;
    // A file of /proc has no size: it is read to its end at once.
    for (const QByteArray &line : routes.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10 || fields[0] != QByteArray(32, '0') || fields[1] != "00")
            continue;
        const QByteArray nextHop = QByteArray::fromHex(fields[4]);
        if (nextHop.size() != 16 || nextHop == QByteArray(16, '\0')
            || (fields[8].toUInt(nullptr, 16) & kUpGateway) != kUpGateway)
            continue;
        const uint metric = fields[5].toUInt(nullptr, 16);
        if (gateway.isNull() || metric < bestMetric) {
            gateway = QHostAddress(reinterpret_cast<const quint8 *>(nextHop.constData()));
            gateway.setScopeId(QString::fromLatin1(fields[9]));
            bestMetric = metric;
        }
    }
    return gateway;
}
