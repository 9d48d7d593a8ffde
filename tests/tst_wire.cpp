#include "messages/Wire.h"
#include "platform/Codepage.h"

#include <QTest>

Q_DECLARE_METATYPE(MessageKind)

class WireTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QByteArray>("received");
        QTest::addColumn<MessageKind>("kind");
        QTest::addColumn<qsizetype>("length");
        QTest::addColumn<QByteArray>("body");

        using K = MessageKind;
        QTest::newRow("nothing") << QByteArray() << K::Incomplete << qsizetype(0) << QByteArray();
        QTest::newRow("move prefix digit only") << QByteArray("1") << K::Incomplete << qsizetype(0) << QByteArray();
        QTest::newRow("chat prefix digit only") << QByteArray("2") << K::Incomplete << qsizetype(0) << QByteArray();
        QTest::newRow("result prefix digit only") << QByteArray("3") << K::Incomplete << qsizetype(0) << QByteArray();
        QTest::newRow("move prefix") << QByteArray("1$") << K::Incomplete << qsizetype(0) << QByteArray();
        QTest::newRow("move ten bytes") << QByteArray("1$00001000") << K::Incomplete << qsizetype(0) << QByteArray();
        QTest::newRow("move") << QByteArray("1$000010000") << K::Move << qsizetype(11) << QByteArray("000010000");
        QTest::newRow("move then chat") << QByteArray("1$0000100002$hej") << K::Move << qsizetype(11) << QByteArray("000010000");
        QTest::newRow("move with a letter") << QByteArray("1$12a000000") << K::Move << qsizetype(11) << QByteArray("12a000000");
        QTest::newRow("chat alone prefix") << QByteArray("2$") << K::Chat << qsizetype(2) << QByteArray();
        QTest::newRow("chat runs to the end") << QByteArray("2$hej1$000000000") << K::Chat << qsizetype(16) << QByteArray("hej1$000000000");
        QTest::newRow("result prefix") << QByteArray("3$") << K::Incomplete << qsizetype(0) << QByteArray();
        QTest::newRow("won") << QByteArray("3$1") << K::Result << qsizetype(3) << QByteArray("1");
        QTest::newRow("draw then more") << QByteArray("3$02$x") << K::Result << qsizetype(3) << QByteArray("0");
        QTest::newRow("result other byte") << QByteArray("3$x") << K::Result << qsizetype(3) << QByteArray("x");
        QTest::newRow("unknown digit") << QByteArray("4$abc") << K::Unknown << qsizetype(5) << QByteArray();
        QTest::newRow("no dollar") << QByteArray("12") << K::Unknown << qsizetype(2) << QByteArray();
        QTest::newRow("dollar first") << QByteArray("$1") << K::Unknown << qsizetype(2) << QByteArray();
        QTest::newRow("binary") << QByteArray("\x00\xff", 2) << K::Unknown << qsizetype(2) << QByteArray();
    }

    void parse()
    {
        QFETCH(QByteArray, received);
        QFETCH(MessageKind, kind);
        QFETCH(qsizetype, length);
        QFETCH(QByteArray, body);
        const WireMessage message = ParseMessage(received);
        QCOMPARE(message.kind, kind);
        QCOMPARE(message.length, length);
        QCOMPARE(message.body, body);
    }

    void codepage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("received");

        QTest::newRow("polish") << QStringLiteral("Zażółć gęślą jaźń")
                                << QByteArray::fromHex("5a61bff3b3e62067ea9c6cb9206a619ff1")
                                << QStringLiteral("Zażółć gęślą jaźń");
        QTest::newRow("capitals") << QStringLiteral("ŻÓŁĆ ĘŚĄŹŃ") << QByteArray::fromHex("afd3a3c620ca8ca58fd1")
                                  << QStringLiteral("ŻÓŁĆ ĘŚĄŹŃ");
        QTest::newRow("euro") << QStringLiteral("€") << QByteArray("\x80") << QStringLiteral("€");
        QTest::newRow("not in the code page") << QStringLiteral("a漢b😀c") << QByteArray("a?b?c") << QStringLiteral("a?b?c");
        QTest::newRow("substitute control kept") << QStringLiteral("\x1a") << QByteArray("\x1a") << QStringLiteral("\x1a");
        QTest::newRow("empty") << QString() << QByteArray() << QString();
    }

    void codepage()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, received);
        QCOMPARE(ToWire(text), bytes);
        QCOMPARE(FromWire(bytes), received);
    }

    void everyByteDecodes()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        QCOMPARE(FromWire(all).size(), 256);
    }
};

QTEST_GUILESS_MAIN(WireTest)
#include "tst_wire.moc"
