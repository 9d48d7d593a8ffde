// SPDX-License-Identifier: MIT
// Drives the whole reception path of real windows: one hosting form and one guest form,
// each joined over loopback with a plain socket that plays the other copy and writes the
// fuzzer's bytes, cut into reads. Every notice and error box is answered at once. After
// every read the board may hold only "", "X" and "O"; a read the form never finishes
// with counts as a hang.
#include "Reads.h"

#include "app/Unit1.h"
#include "messages/Wire.h"
#include "tests/support/ShownBox.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int kJoinMs = 10000;
// Far beyond what one read of a few kilobytes takes, even under sanitizers.
constexpr int kSettleMs = 10000;

[[noreturn]] void Fail(const QString &what)
{
    std::fprintf(stderr, "fuzz_reception: %s\n", qPrintable(what));
    std::abort();
}

// Answers every box with "OK" as soon as it shows, the way the tests do. The answer waits
// for the box's own event loop, which is where a user's click would land.
class BoxAnswerer : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched))
                QTimer::singleShot(0, box, [box] { answerBox(*box); });
        }
        return QObject::eventFilter(watched, event);
    }
};

// The offscreen platform says this for every window and box it shows; it would bury the
// report of a finding.
QtMessageHandler qtMessages = nullptr;

void QuietMessages(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message != QStringLiteral("This plugin does not support propagateSizeHints()"))
        qtMessages(type, context, message);
}

bool WaitFor(const std::function<bool()> &condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::usleep(200);
    }
    return true;
}

quint16 FreePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

enum class Side { Host, Guest };

// A form in one role and the plain socket that is its opponent.
class Link {
public:
    explicit Link(Side side) : m_side(side) {}

    const char *name() const { return m_side == Side::Host ? "host" : "guest"; }

    // The form's end of the connection, once there is one.
    TCustomWinSocket *formSocket() const
    {
        if (!m_form)
            return nullptr;
        if (m_side == Side::Guest)
            return m_form->ClientSocket1->Socket();
        return m_form->ServerSocket1->ActiveConnections() > 0 ? m_form->ServerSocket1->Connections(0) : nullptr;
    }

    bool linked() const
    {
        const TCustomWinSocket *socket = formSocket();
        return m_peer && m_peer->state() == QAbstractSocket::ConnectedState && socket && socket->Connected()
            && socket->Tcp() && socket->Tcp()->state() == QAbstractSocket::ConnectedState;
    }

    void ensureLinked()
    {
        if (linked())
            return;
        if (m_form)
            std::fprintf(stderr, "fuzz_reception: the %s's connection was lost; joining again\n", name());
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (m_side == Side::Host ? joinAsHost() : joinAsGuest())
                return;
        }
        Fail(QStringLiteral("the %1 form cannot be joined").arg(QLatin1StringView(name())));
    }

    // Each input starts from an empty board and empty logs, so that it replays alike.
    void reset()
    {
        m_form->Memo1->clear();
        m_form->Memo2->clear();
        for (QPushButton *cell : cells())
            cell->setText(QString());
    }

    void send(const QByteArray &bytes)
    {
        m_peer->write(bytes);
        m_written += quint64(bytes.size());
    }

    // Runs the event loop until everything the peer wrote has reached the form and the form
    // has taken every complete message. False when the connection is gone.
    bool settle()
    {
        const QDeadlineTimer deadline(kSettleMs);
        for (int spins = 0;; ++spins) {
            m_peer->flush();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            m_peer->readAll();
            if (!linked())
                return false;
            if (settled())
                return true;
            if (deadline.hasExpired())
                Fail(QStringLiteral("the %1 form did not take what arrived within %2 ms; waiting: %3")
                         .arg(QLatin1StringView(name()))
                         .arg(kSettleMs)
                         .arg(QString::fromLatin1(formSocket()->ReceivedText().toHex(' '))));
            if (spins > 100)
                QThread::usleep(100);
        }
    }

    // An input may end in the middle of a message; the next one must not start inside it.
    // The rest is filled with "0", which ends every message that can wait within the
    // longest fixed message's length.
    void completeWaiting()
    {
        for (qsizetype n = 0; n < kLongestFixedMessage && linked() && !formSocket()->ReceivedText().isEmpty(); ++n) {
            send(QByteArrayLiteral("0"));
            settle();
        }
        if (linked() && !formSocket()->ReceivedText().isEmpty())
            Fail(QStringLiteral("the %1 form waits for ever on: %2")
                     .arg(QLatin1StringView(name()), QString::fromLatin1(formSocket()->ReceivedText().toHex(' '))));
    }

    void checkBoard() const
    {
        for (const QPushButton *cell : cells()) {
            const QString text = cell->text();
            if (!text.isEmpty() && text != QStringLiteral("X") && text != QStringLiteral("O"))
                Fail(QStringLiteral("the %1's cell %2 holds \"%3\"")
                         .arg(QLatin1StringView(name()), cell->objectName(), text));
        }
    }

private:
    std::array<QPushButton *, 9> cells() const
    {
        return {m_form->b1, m_form->b2, m_form->b3, m_form->b4, m_form->b5,
                m_form->b6, m_form->b7, m_form->b8, m_form->b9};
    }

    bool settled() const
    {
        if (QApplication::activeModalWidget() || m_peer->bytesToWrite() > 0)
            return false;
        // The kernel counts what reached the form's end, so a read still on its way over
        // loopback is not mistaken for one the form has taken.
        const TCustomWinSocket *socket = formSocket();
        const int fd = int(socket->Tcp()->socketDescriptor());
        tcp_info info {};
        socklen_t length = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 || info.tcpi_bytes_received != m_written)
            return false;
        int queued = 0;
        if (::ioctl(fd, FIONREAD, &queued) != 0 || queued > 0)
            return false;
        const QByteArray waiting = socket->ReceivedText();
        return waiting.isEmpty() || ParseMessage(waiting, socket->Waited()).kind == MessageKind::Incomplete;
    }

    void leave()
    {
        delete m_form;
        m_form = nullptr;
        delete m_peer;
        m_peer = nullptr;
        delete m_listener;
        m_listener = nullptr;
        m_written = 0;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    TForm1 *newForm(quint16 port)
    {
        auto *form = new TForm1;
        form->ServerSocket1->Port = port;
        form->ClientSocket1->Port = port;
        form->show();
        return form;
    }

    bool joinAsHost()
    {
        leave();
        const quint16 port = FreePort();
        m_form = newForm(port);
        m_form->Button1->click();
        // Another program may have taken the port meanwhile; the error box was answered.
        if (!m_form->ServerSocket1->Active())
            return false;
        m_peer = new QTcpSocket;
        m_peer->connectToHost(QHostAddress::LocalHost, port);
        return WaitFor([this] { return linked(); }, kJoinMs);
    }

    bool joinAsGuest()
    {
        leave();
        m_listener = new QTcpServer;
        if (!m_listener->listen(QHostAddress::LocalHost, 0))
            return false;
        m_form = newForm(m_listener->serverPort());
        m_form->eSerwerHost->setText(QStringLiteral("127.0.0.1"));
        m_form->bConnect->click();
        if (!WaitFor([this] { return m_listener->hasPendingConnections(); }, kJoinMs))
            return false;
        m_peer = m_listener->nextPendingConnection();
        m_peer->setParent(nullptr);
        return WaitFor([this] { return linked(); }, kJoinMs);
    }

    Side m_side;
    TForm1 *m_form = nullptr;
    QTcpServer *m_listener = nullptr;
    QTcpSocket *m_peer = nullptr;
    quint64 m_written = 0;
};

// Kept for the whole run; never destroyed, so nothing depends on the order of exit.
QApplication *application = nullptr;
Link *host = nullptr;
Link *guest = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt gets only the program's name: the rest of the command line is libFuzzer's.
    static int qtArgc = 1;
    static char *qtArgv[] = {(*argv)[0], nullptr};
    qtMessages = qInstallMessageHandler(QuietMessages);
    // A join is remembered among the recent hosts: in a folder of the run's own, never the
    // user's settings.
    static QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    application = new QApplication(qtArgc, qtArgv);
    application->installEventFilter(new BoxAnswerer);
    host = new Link(Side::Host);
    guest = new Link(Side::Guest);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QList<QByteArray> reads = SplitIntoReads(data, size);
    for (Link *link : {host, guest}) {
        link->ensureLinked();
        link->reset();
        for (const QByteArray &read : reads) {
            link->send(read);
            if (!link->settle())
                break;
            link->checkBoard();
        }
        link->completeWaiting();
        link->checkBoard();
    }
    return 0;
}
