// SPDX-License-Identifier: MIT
#include "app/QrCode.h"

#include <QByteArray>

#include <qrencode.h>

#include <memory>

namespace {

constexpr int kQuietZone = 4;

} // namespace

QImage QrCodeImage(const QByteArray &text)
{
    // Level M: a code on a screen is not torn or stained, and fewer modules are larger ones
    // on the same board.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(text.size()), reinterpret_cast<const unsigned char *>(text.constData()), 0, QR_ECLEVEL_M),
        &QRcode_free);
    if (!code)
        return {};
    const int width = code->width;
    QImage image(width + 2 * kQuietZone, width + 2 * kQuietZone, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    for (int y = 0; y < width; ++y) {
        uchar *line = image.scanLine(y + kQuietZone) + kQuietZone;
        // The lowest bit of each of libqrencode's modules tells whether it is dark.
        for (int x = 0; x < width; ++x) {
            if (code->data[y * width + x] & 1)
                line[x] = 0;
        }
    }
    return image;
}
