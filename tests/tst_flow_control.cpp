// SPDX-License-Identifier: MIT
// A peer that sends faster than the window reads: TCP holds it back, memory stays bounded
// and nothing is lost. Each side runs as a test of its own (tests/CMakeLists.txt), since
// reading what waited takes a while.

#include "support/PeerLink.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <sys/socket.h>
#include <unistd.h>

namespace {

qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    return statm.readAll().split(' ').value(1).toLongLong() * ::sysconf(_SC_PAGESIZE);
}

} // namespace

class FlowControlTest : public QObject {
    Q_OBJECT

private slots:
    void movesWhileBoxIsOpen_data() { addSides(); }

    // A peer that keeps sending moves while a box is open is held back by TCP once the
    // connection's buffer is full: memory stays bounded, and every move is read in order
    // after the box closes.
    void movesWhileBoxIsOpen()
    {
        QFETCH(Side, side);
        BoxWatcher boxes;
        PeerLink link(side);
        QVERIFY(link.join());
        const int fd = int(link.peer->socketDescriptor());
        // A small send buffer, so that what waits is mostly on the reader's side.
        const int sendBuffer = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
        QByteArray chunk;
        for (int i = 0; i < 4096; ++i)
            chunk += i % 2 ? "1$120000000" : "1$210000000";
        constexpr qint64 kMostSent = 96 << 20; // what an unbounded reader would take in
        qint64 sent = 0;
        qint64 growth = 0;
        boxes.whenBoxOpens([&] {
            const qint64 before = residentBytes();
            QElapsedTimer stalled;
            stalled.start();
            qint64 offset = 0;
            while (sent < kMostSent && stalled.elapsed() < 500) {
                const ssize_t n = ::send(fd, chunk.constData() + offset, size_t(chunk.size() - offset), MSG_NOSIGNAL);
                if (n > 0) {
                    sent += n;
                    offset = (offset + n) % chunk.size();
                    stalled.restart();
                } else {
                    QTest::qWait(5);
                }
            }
            growth = residentBytes() - before;
            // Finish the move that was cut, so that the next one starts whole.
            const qint64 cut = sent % 11;
            if (cut != 0)
                link.peer->write(QByteArray(11 - cut, '0'));
        });
        link.send({"3$0"});
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes().isEmpty(), kTimeout);
        QVERIFY2(sent < kMostSent, "the peer was never held back");
        QVERIFY2(growth < 64 << 20, qPrintable(QStringLiteral("resident memory grew by %1 bytes").arg(growth)));
        link.peer->write("1$222222222");
        QTRY_COMPARE_WITH_TIMEOUT(captions(*link.form), QStringLiteral("OOOOOOOOO"), 120000);
        QCOMPARE(enabledCells(*link.form), QStringLiteral("000000000"));
        QCOMPARE(boxes.texts(), QStringList {QStringLiteral("Remis!!!")});
    }
};

QTEST_MAIN(FlowControlTest)
#include "tst_flow_control.moc"
