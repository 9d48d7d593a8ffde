/*
 * Joins a guest window to a hosting one and checks that the host's first move reaches the guest
 * and opens its turn.
 */
#include "support/TestSupport.h"

#include <QTest>

class SmokeTest : public QObject {
    Q_OBJECT

private slots:
    void hostAndGuestJoin()
    {
        BoxWatcher boxes;
        const quint16 port = freePort();
        auto host = makeForm(port);
        auto guest = makeForm(port);
        QTest::mouseClick(host->Button1, Qt::LeftButton);
        QTest::mouseClick(guest->bConnect, Qt::LeftButton);
        // A click on a disabled button does nothing, so the move must wait for this.
        QTRY_VERIFY_WITH_TIMEOUT(host->b5->isEnabled(), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(lines(guest->Memo1).last(), QStringLiteral("Trwa Tura Przeciwnika..."), 5000);
        QTest::mouseClick(host->b5, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(captions(*guest), QStringLiteral("....X...."), 5000);
        // The fifth digit is b5, closed by the host's X; the other eight cells are open.
        QCOMPARE(enabledCells(*guest), QStringLiteral("111101111"));
        qDebug() << lines(host->Memo1) << lines(guest->Memo1);
        QVERIFY(boxes.boxes().isEmpty());
    }
};

QTEST_MAIN(SmokeTest)
#include "tst_smoke.moc"
