// SPDX-License-Identifier: MIT
// A vanished opponent: both sides stay connected while the network silently drops every
// packet between them (an nftables rule in this test's own network namespace), and the
// host notices within the keepalive bound, a guest copy too.

#include "network/page/WebGuest.h"
#include "support/OwnNetwork.h"
#include "support/TestSupport.h"

#include "platform/WinSocket.h"

#include <QTest>
#include <QWebSocket>

class KeepAliveTest : public QObject {
    Q_OBJECT

private slots:
    void vanishedOpponentIsNoticed_data()
    {
        QTest::addColumn<bool>("fromBrowser");
        QTest::newRow("a copy") << false;
        QTest::newRow("a browser") << true;
    }

    void vanishedOpponentIsNoticed()
    {
        QFETCH(bool, fromBrowser);
        // Short timings so that the test does not wait a minute: probes after 1 s, every
        // second, two of them; unacknowledged data gives up after 3 s.
        SetKeepAliveTimings({1, 1, 2, 3000});
        if (!nft(QStringLiteral("add table inet zenkaro_test\n")))
            QFAIL("nft cannot change this namespace's rules");
        BoxWatcher boxes;
        const quint16 port = freePort();
        auto host = makeForm(port);
        host->WebGuest1->Port = freePort();
        auto guest = makeForm(port);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(host->WebGuest1->Port);
        QWebSocket browser(origin);
        QStringList browserReceived;
        connect(&browser, &QWebSocket::textMessageReceived, this, [&](const QString &message) { browserReceived << message; });
        if (fromBrowser) {
            browser.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/ws").arg(host->WebGuest1->Port)));
        } else {
            guest->eSerwerHost->setText(QStringLiteral("127.0.0.1"));
            QTest::mouseClick(guest->bConnect, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(guest->Edit1->isEnabled(), kTimeout);
        }
        QTRY_COMPARE_WITH_TIMEOUT(enabledCells(*host), QStringLiteral("111111111"), kTimeout);
        QTest::mouseClick(host->b5, Qt::LeftButton);
        if (fromBrowser)
            QTRY_COMPARE_WITH_TIMEOUT(browserReceived, QStringList {QStringLiteral("1$000010000")}, kTimeout);
        else
            QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("....X...."), kTimeout);

        QVERIFY(nft(QStringLiteral("add chain inet zenkaro_test input { type filter hook input priority 0; policy drop; }\n")));
        if (fromBrowser) {
            // The page's connection simply ends, as when its player leaves.
            QTRY_COMPARE_WITH_TIMEOUT(lines(host->Memo1).last(), QStringLiteral("Gracz się rozłączył! Gra przerwana!"),
                                      4 * kTimeout);
            QVERIFY(boxes.texts().isEmpty());
        } else {
            const QString errorLine = QStringLiteral("Nastąpił błąd! Nr błędu: 110");
            QTRY_COMPARE_WITH_TIMEOUT(lines(host->Memo1).last(), errorLine, 4 * kTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(lines(guest->Memo1).last(), errorLine, 4 * kTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(boxes.texts(), (QStringList {QStringLiteral("Asynchronous socket error 110."),
                                                                   QStringLiteral("Asynchronous socket error 110.")}),
                                      kTimeout);
        }
        QVERIFY(nft(QStringLiteral("delete table inet zenkaro_test\n")));
        SetKeepAliveTimings({});
    }
};

ZENKARO_NET_TEST_MAIN(KeepAliveTest)
#include "tst_net_keepalive.moc"
