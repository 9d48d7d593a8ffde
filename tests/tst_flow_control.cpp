// SPDX-License-Identifier: MIT
// A peer that sends faster than the window reads: TCP holds it back, memory stays bounded
// and nothing is lost.

#include "support/PeerLink.h"

#include "platform/WinSocket.h"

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

// The board after the flood's moves: "1$210000000" first, then "1$120000000", in turn.
QString afterMoves(qint64 moves)
{
    return moves % 2 ? QStringLiteral("OX.......") : QStringLiteral("XO.......");
}

} // namespace

class FlowControlTest : public QObject {
    Q_OBJECT

private slots:
    // What the window reads ahead and what the system buffers on both sides are a few
    // kilobytes, whatever the machine's own sizes: the flood is held back just the same, and
    // what waited is read again in moments, under the sanitizers too.
    void initTestCase() { SetReadBufferSize(16 * 1024); }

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
        QTcpSocket *window = link.windowEnd();
        const int fd = int(link.peer->socketDescriptor());
        const int systemBuffer = 8 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &systemBuffer, sizeof systemBuffer);
        ::setsockopt(int(window->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &systemBuffer, sizeof systemBuffer);
        QByteArray chunk;
        for (int i = 0; i < 4096; ++i)
            chunk += i % 2 ? "1$120000000" : "1$210000000";
        constexpr qint64 kMostSent = 96 << 20; // what an unbounded reader would take in
        qint64 sent = 0;
        qint64 growth = 0;
        bool heldBack = false;
        QString stuck;
        boxes.whenBoxOpens([&] {
            const qint64 before = residentBytes();
            qint64 offset = 0;
            while (sent < kMostSent) {
                const ssize_t n = ::send(fd, chunk.constData() + offset, size_t(chunk.size() - offset), MSG_NOSIGNAL);
                if (n > 0) {
                    sent += n;
                    offset = (offset + n) % chunk.size();
                    continue;
                }
                // The system takes no more. Held back for good once the window holds all it
                // reads ahead, as it reads no move while the box is open; until then it
                // reads on, and the system takes more.
                const qint64 held = window->bytesAvailable();
                heldBack = window->readBufferSize() > 0 && held >= window->readBufferSize();
                if (heldBack)
                    break;
                if (!QTest::qWaitFor([&] { return window->bytesAvailable() > held; }, kTimeout)) {
                    stuck = QStringLiteral("the window stopped reading at %1 of %2 bytes").arg(held).arg(window->readBufferSize());
                    break;
                }
            }
            growth = residentBytes() - before;
            // Finish the move that was cut, so that the next one starts whole.
            const qint64 cut = sent % 11;
            if (cut != 0)
                link.peer->write(chunk.mid(offset, 11 - cut));
        });
        link.send({"3$0"});
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.boxes().isEmpty(), kTimeout);
        QVERIFY2(stuck.isEmpty(), qPrintable(stuck));
        QVERIFY2(heldBack, qPrintable(QStringLiteral("the peer was never held back: %1 bytes sent").arg(sent)));
        QVERIFY2(growth < 64 << 20, qPrintable(QStringLiteral("resident memory grew by %1 bytes").arg(growth)));

        // Every move was read, in order: the board shows the last one, whole.
        QVERIFY2(link.waitUntilAllTaken(), qPrintable(QStringLiteral("%1 bytes never read").arg(link.untaken())));
        QCOMPARE(captions(*link.form), afterMoves((sent + 10) / 11));
        link.peer->write("1$222222222");
        QTRY_COMPARE_WITH_TIMEOUT(captions(*link.form), QStringLiteral("OOOOOOOOO"), kTimeout);
        QCOMPARE(enabledCells(*link.form), QStringLiteral("000000000"));
        QCOMPARE(boxes.texts(), QStringList {QStringLiteral("Remis!!!")});
    }
};

QTEST_MAIN(FlowControlTest)
#include "tst_flow_control.moc"
