// SPDX-License-Identifier: MIT
#include "platform/Codepage.h"
#include "support/QtCodepage.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSysInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QString codePointText(char32_t codePoint)
{
    return QString::fromUcs4(&codePoint, 1);
}

QString unitsText(std::initializer_list<char16_t> units)
{
    return QString(reinterpret_cast<const QChar *>(std::data(units)), qsizetype(units.size()));
}

// Characters whose neighbours change what a text becomes: ASCII, Polish letters, the C1
// controls that stand for unassigned bytes, the converter's substitute, characters the code
// page lacks, both halves of a pair alone and together, and ones left out.
const QList<QString> &pieces()
{
    static const QList<QString> all {u"a"_s, u"?"_s, u"\x1a"_s, u"ż"_s, u"Ł"_s, u"€"_s, u"\u0081"_s, u"\u0098"_s,
                                     u"\u00a0"_s, u"漢"_s, u"\ufffd"_s, u"😀"_s, u"\u200b"_s, u"\ufe0f"_s,
                                     codePointText(0xe0001), unitsText({0xd83d}), unitsText({0xde00}),
                                     unitsText({0xdbff}), unitsText({0xdc00})};
    return all;
}

} // namespace

class CodepageTest : public QObject {
    Q_OBJECT

private slots:
    // Qt for Windows built without ICU has no converter of its own to compare with; on
    // Linux it is what every copy so far converted with, so it must be there.
    void init()
    {
        if (!QByteArray(QTest::currentTestFunction()).startsWith("asTheConverter"))
            return;
        if (QtCodepagePresent())
            return;
        QCOMPARE(QSysInfo::productType(), u"windows"_s);
        QSKIP("This Qt has no Windows-1250 converter to compare with");
    }

    void table_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("ascii") << u"Gracz1: 1$2$3$"_s << QByteArray("Gracz1: 1$2$3$");
        QTest::newRow("controls") << u"\x00\x01\x1a\x7f"_s << QByteArray("\x00\x01\x1a\x7f", 4);
        QTest::newRow("polish") << u"Zażółć gęślą jaźń ŻÓŁĆ ĘŚĄŹŃ"_s
                                << QByteArray::fromHex("5a61bff3b3e62067ea9c6cb9206a619ff120afd3a3c620ca8ca58fd1");
        QTest::newRow("czech and slovak") << u"Příliš žluťoučký kůň ĺ ľ ŕ ô"_s
                                          << QByteArray::fromHex("50f8ed6c699a209e6c759d6f75e86bfd206bf9f220e520be20e020f4");
        QTest::newRow("punctuation") << u"„cytat” – ‘a’ … † ‡ ‰ ‹› • — ™ ˇ˘˛˝˙"_s
                                     << QByteArray::fromHex("846379746174942096209161922085208620872089208b9b20952097209920a1a2b2bdff");
        QTest::newRow("first and last high byte") << u"€˙"_s << QByteArray("\x80\xff");
        QTest::newRow("unassigned bytes as C1 controls") << u"\u0081\u0083\u0088\u0090\u0098"_s
                                                         << QByteArray("\x81\x83\x88\x90\x98");
        QTest::newRow("no-break space and soft hyphen") << u"\u00a0\u00ad"_s << QByteArray("\xa0\xad");
    }

    // Both ways: what the text is sent as, and what those bytes are read as.
    void table()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToWire(text), bytes);
        QCOMPARE(FromWire(bytes), text);
    }

    void unmapped_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");

        QTest::newRow("lacking") << u"a漢b\u0080c\u00c0"_s << QByteArray("a?b?c?");
        QTest::newRow("outside the plane") << u"x😀y"_s << QByteArray("x?y");
        QTest::newRow("replacement character") << u"\ufffd"_s << QByteArray("?");
        QTest::newRow("substitute byte kept") << u"\x1a漢\x1a"_s << QByteArray("\x1a?\x1a");
        QTest::newRow("zero-width and joiners left out") << u"a\u200bb\u200dc\ufeffd\u2060e"_s << QByteArray("abcde");
        QTest::newRow("emoji's selector left out") << u"❤\ufe0f!"_s << QByteArray("?!");
        QTest::newRow("tag left out") << u"a"_s + codePointText(0xe0041) + u"b"_s << QByteArray("ab");
        QTest::newRow("low half alone") << unitsText({'a', 0xdc00, 'b'}) << QByteArray("a?b");
        QTest::newRow("high half alone inside") << unitsText({'a', 0xd800, 'b'}) << QByteArray("a?b");
        QTest::newRow("two high halves") << unitsText({0xd800, 0xd800, 0xdc00}) << QByteArray("??");
        QTest::newRow("high half ending the text") << unitsText({'a', 0xd800}) << QByteArray("a");
        QTest::newRow("high half ending a text that lacked one") << unitsText({0x6f22, 0xd800}) << QByteArray("??");
        QTest::newRow("high half ending a text with the substitute") << unitsText({0x1a, 0xd800}) << QByteArray("\x1a?");
    }

    void unmapped()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QCOMPARE(ToWire(text), bytes);
    }

    // Each of the 256 bytes reads as a character of its own that is sent as that byte again.
    void everyByteRoundTrips()
    {
        QByteArray all;
        for (int byte = 0; byte < 256; ++byte)
            all += char(byte);
        const QString text = FromWire(all);
        QCOMPARE(text.size(), 256);
        QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
        QCOMPARE(ToWire(text), all);
    }

    // Every code point is one byte that reads back as it, "?" or nothing, and 256 are bytes.
    void everyCodePointIsOneByteOrMarked()
    {
        int mapped = 0;
        for (char32_t codePoint = 0; codePoint <= 0x10ffff; ++codePoint) {
            if (QChar::isSurrogate(codePoint))
                continue;
            const QString text = codePointText(codePoint);
            const QByteArray bytes = ToWire(text);
            if (bytes.size() == 1 && FromWire(bytes) == text) {
                ++mapped;
                continue;
            }
            if (bytes != "?" && !bytes.isEmpty())
                QFAIL(qPrintable(u"U+%1 became %2"_s.arg(uint(codePoint), 4, 16, QLatin1Char('0')).arg(QString::fromLatin1(bytes.toHex()))));
        }
        QCOMPARE(mapped, 256);
    }

    void asTheConverterForEveryCodePoint()
    {
        for (char32_t codePoint = 0; codePoint <= 0x10ffff; ++codePoint) {
            // A half of a pair alone, as a text of one UTF-16 unit.
            const QString text = QChar::isSurrogate(codePoint) ? unitsText({char16_t(codePoint)}) : codePointText(codePoint);
            if (ToWire(text) != QtCodepageToWire(text))
                QFAIL(qPrintable(u"U+%1: %2, the converter %3"_s.arg(uint(codePoint), 4, 16, QLatin1Char('0'))
                                     .arg(QString::fromLatin1(ToWire(text).toHex()), QString::fromLatin1(QtCodepageToWire(text).toHex()))));
        }
    }

    void asTheConverterForEveryByte()
    {
        QByteArray all;
        for (int byte = 0; byte < 256; ++byte) {
            const QByteArray one(1, char(byte));
            QCOMPARE(FromWire(one), QtCodepageFromWire(one));
            all += one;
        }
        QCOMPARE(FromWire(all), QtCodepageFromWire(all));
    }

    // Texts of the characters whose neighbours matter, in every order a seeded draw makes.
    void asTheConverterForMixedTexts()
    {
        QRandomGenerator draw(1250);
        for (int n = 0; n < 20000; ++n) {
            QString text;
            for (int length = draw.bounded(1, 8); length > 0; --length)
                text += pieces().at(draw.bounded(int(pieces().size())));
            if (ToWire(text) != QtCodepageToWire(text))
                QFAIL(qPrintable(u"%1: %2, the converter %3"_s.arg(QString::fromLatin1(QByteArray::fromRawData(
                                                                         reinterpret_cast<const char *>(text.utf16()), text.size() * 2).toHex()),
                                                                     QString::fromLatin1(ToWire(text).toHex()),
                                                                     QString::fromLatin1(QtCodepageToWire(text).toHex()))));
        }
    }

    void asTheConverterForMixedBytes()
    {
        QRandomGenerator draw(1250);
        for (int n = 0; n < 2000; ++n) {
            QByteArray bytes(draw.bounded(1, 64), Qt::Uninitialized);
            for (char &byte : bytes)
                byte = char(draw.bounded(256));
            QCOMPARE(FromWire(bytes), QtCodepageFromWire(bytes));
        }
    }
};

QTEST_GUILESS_MAIN(CodepageTest)
#include "tst_codepage.moc"
