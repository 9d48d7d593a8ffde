// SPDX-License-Identifier: MIT
// A vanished opponent: both copies stay connected while the network silently drops every
// packet between them (an nftables rule in this test's own network namespace), and both
// notice within the keepalive bound.

#include "support/OwnNetwork.h"
#include "support/TestSupport.h"

#include "platform/WinSocket.h"

#include <QProcess>
#include <QTest>

namespace {

bool nft(const QString &commands)
{
    QProcess process;
    process.start(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")});
    process.write(commands.toUtf8());
    process.closeWriteChannel();
    return process.waitForFinished(kTimeout) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

class KeepAliveTest : public QObject {
    Q_OBJECT

private slots:
    void vanishedOpponentIsNoticed()
    {
        // Short timings so that the test does not wait a minute: probes after 1 s, every
        // second, two of them; unacknowledged data gives up after 3 s.
        SetKeepAliveTimings({1, 1, 2, 3000});
        if (!nft(QStringLiteral("add table inet zenkaro_test\n")))
            QFAIL("nft cannot change this namespace's rules");
        BoxWatcher boxes;
        const quint16 port = freePort();
        auto host = makeForm(port);
        auto guest = makeForm(port);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        guest->eSerwerHost->setText(QStringLiteral("127.0.0.1"));
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*host), QStringLiteral("111111111"), kTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(guest->Edit1->isEnabled(), kTimeout);
        QTest::mouseClick(host->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("....X...."), kTimeout);

        QVERIFY(nft(QStringLiteral("add chain inet zenkaro_test input { type filter hook input priority 0; policy drop; }\n")));
        const QString errorLine = QStringLiteral("Nastąpił błąd! Nr błędu: 110");
        QTRY_COMPARE_WITH_TIMEOUT(lines(host->Memo1).last(), errorLine, 4 * kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(lines(guest->Memo1).last(), errorLine, 4 * kTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), (QStringList {QStringLiteral("Asynchronous socket error 110."),
                                                               QStringLiteral("Asynchronous socket error 110.")}),
                                  kTimeout);
        QVERIFY(nft(QStringLiteral("delete table inet zenkaro_test\n")));
        SetKeepAliveTimings({});
    }
};

ZENKARO_NET_TEST_MAIN(KeepAliveTest)
#include "tst_net_keepalive.moc"
