// SPDX-License-Identifier: MIT
#include "support/QtCodepage.h"

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

namespace {

constexpr const char *kCodePage = "windows-1250";
// The converter writes this byte for a character it cannot map.
constexpr char kUnmapped = '\x1a';

QByteArray encodeRaw(const QString &text)
{
    static QStringEncoder encoder(kCodePage);
    encoder.resetState();
    return encoder.encode(text);
}

} // namespace

bool QtCodepagePresent()
{
    return QStringEncoder(kCodePage).isValid() && QStringDecoder(kCodePage).isValid();
}

QByteArray QtCodepageToWire(const QString &text)
{
    QByteArray bytes = encodeRaw(text);
    if (!bytes.contains(kUnmapped))
        return bytes;
    // Some character had no mapping: encode one code point at a time so that only those
    // become "?", while a genuine U+001A keeps its byte.
    bytes.clear();
    for (const uint codePoint : text.toUcs4()) {
        const QString one = QString::fromUcs4(reinterpret_cast<const char32_t *>(&codePoint), 1);
        const QByteArray encoded = encodeRaw(one);
        bytes += (encoded == QByteArray(1, kUnmapped) && codePoint != 0x1a) ? QByteArray("?") : encoded;
    }
    return bytes;
}

QString QtCodepageFromWire(const QByteArray &bytes)
{
    static QStringDecoder decoder(kCodePage);
    decoder.resetState();
    return decoder.decode(bytes);
}
