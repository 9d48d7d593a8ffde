// SPDX-License-Identifier: MIT
#include "platform/Codepage.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace {

// What bytes 0x80-0xFF stand for. The five that Windows-1250 leaves unassigned (0x81, 0x83,
// 0x88, 0x90, 0x98) stand for the C1 controls of the same number, both ways, as Qt's converter
// on Linux has always read and written them. The table is the program's own because Qt for
// Windows has no Windows-1250 converter.
constexpr std::array<char16_t, 128> kHighBytes {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // A0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // A8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // B0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // B8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // C0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // C8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // D0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // D8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // E0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // E8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // F0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // F8
};

constexpr std::array<char16_t, 256> kDecoding = [] {
    std::array<char16_t, 256> decoding {};
    for (int byte = 0; byte < 0x80; ++byte)
        decoding[byte] = char16_t(byte);
    std::copy(kHighBytes.begin(), kHighBytes.end(), decoding.begin() + 0x80);
    return decoding;
}();

struct Encoding {
    char16_t unit;
    char byte;
};

// The high bytes by the character they stand for, for a binary search.
constexpr std::array<Encoding, 128> kEncoding = [] {
    std::array<Encoding, 128> encoding {};
    for (int n = 0; n < 128; ++n)
        encoding[n] = {kHighBytes[n], char(0x80 + n)};
    std::sort(encoding.begin(), encoding.end(), [](Encoding a, Encoding b) { return a.unit < b.unit; });
    return encoding;
}();

// Characters that only format or join others (Unicode's default ignorable code points, as
// ICU lists them). Qt's converter on Linux left them out instead of writing "?", so that an
// emoji's variation selector or a zero-width space adds nothing to a line.
constexpr std::pair<char32_t, char32_t> kLeftOut[] {
    {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5}, {0x180B, 0x180F},
    {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164}, {0xFE00, 0xFE0F},
    {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
    {0xE0000, 0xE0FFF},
};

bool leftOut(char32_t codePoint)
{
    return std::any_of(std::begin(kLeftOut), std::end(kLeftOut),
                       [codePoint](const auto &range) { return range.first <= codePoint && codePoint <= range.second; });
}

} // namespace

QByteArray ToWire(const QString &text)
{
    // One byte at most for each UTF-16 unit.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    bool spelledOut = false;
    const QStringView units(text);
    const char16_t *const end = units.utf16() + units.size();
    for (const char16_t *unit = units.utf16(); unit != end; ++unit) {
        if (*unit < 0x80) {
            spelledOut = spelledOut || *unit == 0x1a;
            *out++ = char(*unit);
            continue;
        }
        const Encoding *found = std::lower_bound(kEncoding.begin(), kEncoding.end(), *unit,
                                                 [](Encoding e, char16_t u) { return e.unit < u; });
        if (found != kEncoding.end() && found->unit == *unit) {
            *out++ = found->byte;
            continue;
        }
        char32_t codePoint = *unit;
        if (QChar::isHighSurrogate(*unit) && unit + 1 != end && QChar::isLowSurrogate(unit[1])) {
            codePoint = QChar::surrogateToUcs4(unit[0], unit[1]);
            ++unit;
        } else if (QChar::isHighSurrogate(*unit) && unit + 1 == end && !spelledOut) {
            // Earlier Linux copies left out a first half of a pair that ends the text, waiting
            // for the rest, unless the text had a character they spelled out one at a time
            // (one the code page lacks, or U+001A); kept, so that the bytes stay theirs.
            break;
        }
        if (leftOut(codePoint))
            continue;
        spelledOut = true;
        *out++ = '?';
    }
    bytes.truncate(out - bytes.constData());
    return bytes;
}

QString FromWire(const QByteArray &bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    for (const char byte : bytes)
        *out++ = kDecoding[static_cast<unsigned char>(byte)];
    return text;
}
