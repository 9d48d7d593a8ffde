// SPDX-License-Identifier: MIT
#include "support/HomeRouter.h"

#include "app/Unit1.h"
#include "support/LanImpostor.h"
#include "support/Timeouts.h"

#include <QDebug>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTest>
#include <QNetworkDatagram>
#include <QUdpSocket>

bool RouterAnswers(bool upnp)
{
    constexpr int kMoment = 1000;
    const QHostAddress router(QStringLiteral("192.168.77.1"));
    if (upnp) {
        QTcpSocket socket;
        socket.connectToHost(router, 5555);
        if (!socket.waitForConnected(kMoment))
            return false;
        socket.write("GET /rootDesc.xml HTTP/1.1\r\nHost: 192.168.77.1:5555\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(kMoment))
            answer += socket.readAll();
        return answer.startsWith("HTTP/1.1 200");
    }
    QUdpSocket socket;
    socket.connectToHost(router, 5351);
    if (!socket.waitForConnected(kMoment))
        return false;
    socket.write(QByteArray(2, '\0'));
    return socket.waitForReadyRead(kMoment) && socket.receiveDatagram().data().size() == 12;
}

QString RunTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    const bool finished = QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, kTimeout);
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString InRouter(const QStringList &command)
{
    return RunTool(QStringLiteral("ip"), QStringList {QStringLiteral("netns"), QStringLiteral("exec"), QStringLiteral("router")} + command);
}

bool PinholeOpen(quint16 port)
{
    return InRouter({QStringLiteral("nft"), QStringLiteral("list"), QStringLiteral("chain"), QStringLiteral("inet"),
                     QStringLiteral("zenkaro"), QStringLiteral("miniupnpd")})
        .contains(QStringLiteral("th dport %1 @nh,192,128 0x20010db8000100000000000000000005 ").arg(port));
}

QByteArray LoadPageFrom(const QString &space, const QHostAddress &address, quint16 webPort)
{
    const QByteArray host = address.protocol() == QAbstractSocket::IPv6Protocol
        ? '[' + address.toString().toLatin1() + ']'
        : address.toString().toLatin1();
    QByteArray page;
    InNamespace(space, [&] {
        QTcpSocket browser;
        browser.connectToHost(address, webPort);
        browser.write("GET / HTTP/1.1\r\nHost: " + host + ':' + QByteArray::number(webPort) + "\r\n\r\n");
        (void)QTest::qWaitFor([&] { return (page += browser.readAll()).contains("</html>"); }, kTimeout);
    });
    return page;
}

bool JoinFrom(const QString &space, TForm1 &guest)
{
    bool joined = false;
    return InNamespace(space, [&] {
        QTest::mouseClick(guest.bConnect, Qt::LeftButton);
        joined = QTest::qWaitFor([&] { return guest.Edit1->isEnabled(); }, kTimeout);
    }) && joined;
}
