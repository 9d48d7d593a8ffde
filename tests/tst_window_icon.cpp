// SPDX-License-Identifier: MIT
#include "platform/WindowIcon.h"

#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QImage comparable(const QImage &image)
{
    return image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
}

QImage packaged(int size)
{
    return comparable(QImage(u":/packaged/zenkaro-%1.png"_s.arg(size)));
}

// How many pixels of two pictures of one size differ by more than a quarter of a channel's
// range: two renderers of one drawing differ only at a few edges' antialiasing.
qsizetype differingPixels(const QImage &a, const QImage &b)
{
    qsizetype differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar *left = a.constScanLine(y);
        const uchar *right = b.constScanLine(y);
        for (int x = 0; x < a.width() * 4; x += 4) {
            for (int channel = 0; channel < 4; ++channel) {
                if (std::abs(left[x + channel] - right[x + channel]) > 64) {
                    ++differing;
                    break;
                }
            }
        }
    }
    return differing;
}

} // namespace

class WindowIconTest : public QObject {
    Q_OBJECT

private slots:
    void sizes_data()
    {
        QTest::addColumn<int>("size");
        for (const int size : {16, 32, 48, 256})
            QTest::addRow("%d", size) << size;
    }

    // The icon this system's window gets (on Linux the drawing, on Windows the pictures made
    // of it) looks like the pictures packaged for Windows: neither is missing nor stale.
    void sizes()
    {
        QFETCH(int, size);
        const QImage picture = packaged(size);
        QCOMPARE(picture.size(), QSize(size, size));
        QCOMPARE(qAlpha(picture.pixel(size / 2, size / 2)), 255);
        const QImage shown = comparable(WindowIcon().pixmap(QSize(size, size)).toImage());
        QCOMPARE(shown.size(), QSize(size, size));
        QCOMPARE_LE(differingPixels(shown, picture), qsizetype(size) * size / 100);
    }

    // The Windows program file's icon holds the same pictures, the largest kept as a PNG.
    void programFileIcon()
    {
        QImageReader reader(u":/packaged/zenkaro.ico"_s);
        QCOMPARE(reader.imageCount(), 4);
        for (const int size : {16, 32, 48, 256}) {
            const QImage image = comparable(reader.read());
            QCOMPARE(image.size(), QSize(size, size));
            QCOMPARE(image, packaged(size));
            reader.jumpToNextImage();
        }
    }
};

QTEST_MAIN(WindowIconTest)
#include "tst_window_icon.moc"
