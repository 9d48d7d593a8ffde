// SPDX-License-Identifier: MIT
// The other player's copy of the program for the tests and benchmarks: one real window, in
// a process of its own that a test can stop and continue as a laptop's lid does, or end as
// the system does. SIGTERM, SIGINT and SIGHUP end it as they end the program.
//
//     zenkaro-test-player host GAME_PORT PAGE_PORT HOLD_MS SILENCE_MS [--internet]
//     zenkaro-test-player join ADDRESS GAME_PORT PAGE_PORT HOLD_MS SILENCE_MS
//
// With --internet the host asks the router for its ports, as the program does.
//
// Prints each new line of the status log as "status: ...", of the chat log as "chat: ...",
// each box's text as "box: ..." (and dismisses the box), and "resumable" once the game
// connection can be taken up again after a drop. Reads commands, one a line:
//     click b5      clicks that cell (or button); once it was released, prints "clicked b5 at "
//                   and that moment, in microseconds since the epoch
//     chat TEXT     types TEXT and sends it
//     board         prints "board: " with the captions and the enabled cells (support/TestSupport.h)
//     hosts         prints "hosts: " with the host field's list, each entry as "TEXT -> HOST" (what
//                   choosing it puts in the field), separated by " | "
//     close         closes the window, as a person does
//     quit
// and quits when its input ends too.

#include "support/TestSupport.h"

#include "support/ShownBox.h"

#include "network/page/WebGuest.h"
#include "network/resume/GuestResume.h"
#include "platform/SystemEnd.h"
#include "platform/WinSocket.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QCompleter>
#include <QTest>
#include <QTextBlock>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include <mutex>
#include <thread>

namespace {

void say(const QString &line)
{
    // UTF-8 on every system: Windows' own code page for a program's output has no Polish letters.
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

// Prints each line the log gains, from the first; lines are only ever appended.
void echo(const QPlainTextEdit *log, const QString &prefix)
{
    auto printed = std::make_shared<int>(0);
    QObject::connect(log, &QPlainTextEdit::textChanged, log, [log, prefix, printed] {
        const QTextDocument *document = log->document();
        if (document->isEmpty())
            return;
        for (; *printed < document->blockCount(); ++*printed)
            say(prefix + document->findBlockByNumber(*printed).text());
    });
}

TCustomWinSocket *gameConnection(const TForm1 &form)
{
    // None once the system's end has ended them.
    if (!form.ServerSocket1 || !form.ClientSocket1)
        return nullptr;
    if (form.isServer == 1)
        return form.ServerSocket1->ActiveConnections() == 1 ? form.ServerSocket1->Connections(0) : nullptr;
    return form.ClientSocket1->Socket();
}

QString hostList(const TForm1 &form)
{
    const QAbstractItemModel *model = form.eSerwerHost->completer()->model();
    QStringList entries;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        entries << index.data().toString() + QStringLiteral(" -> ") + index.data(Qt::UserRole).toString();
    }
    return entries.join(QStringLiteral(" | "));
}

void obey(TForm1 &form, const QString &command)
{
    const QString word = command.section(QLatin1Char(' '), 0, 0);
    const QString rest = command.section(QLatin1Char(' '), 1);
    if (word == QStringLiteral("click")) {
        if (auto *cell = form.findChild<QPushButton *>(rest)) {
            std::optional<std::chrono::system_clock::time_point> released;
            const auto noted = QObject::connect(cell, &QPushButton::released, [&] { released = std::chrono::system_clock::now(); });
            QTest::mouseClick(cell, Qt::LeftButton);
            QObject::disconnect(noted);
            // A disabled button takes no click, and has no moment to tell.
            if (released) {
                const auto at = std::chrono::duration_cast<std::chrono::microseconds>(released->time_since_epoch());
                say(QStringLiteral("clicked %1 at %2").arg(rest).arg(at.count()));
            }
        }
    } else if (word == QStringLiteral("chat")) {
        form.Edit1->setText(rest);
        QTest::mouseClick(form.bSendText, Qt::LeftButton);
    } else if (word == QStringLiteral("board")) {
        say(QStringLiteral("board: %1 %2").arg(captions(form), enabledCells(form)));
    } else if (word == QStringLiteral("hosts")) {
        say(QStringLiteral("hosts: ") + hostList(form));
    } else if (word == QStringLiteral("close")) {
        form.close();
    } else if (word == QStringLiteral("quit")) {
        QApplication::quit();
    } else {
        say(QStringLiteral("unknown command: ") + command);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments().mid(1);
    const bool internet = arguments.removeAll(QStringLiteral("--internet")) > 0;
    const bool hosting = arguments.value(0) == QStringLiteral("host");
    const QString address = hosting ? QString() : arguments.value(1);
    if (!hosting)
        arguments.removeAt(1);
    bool valid = arguments.size() == 5 && (hosting || (arguments.value(0) == QStringLiteral("join") && !internet));
    QList<int> numbers;
    for (const QString &argument : arguments.mid(1)) {
        bool number = false;
        numbers << argument.toInt(&number);
        valid = valid && number;
    }
    if (!valid) {
        std::fprintf(stderr, "usage: zenkaro-test-player host GAME_PORT PAGE_PORT HOLD_MS SILENCE_MS [--internet]\n"
                             "       zenkaro-test-player join ADDRESS GAME_PORT PAGE_PORT HOLD_MS SILENCE_MS\n");
        return 2;
    }

    // As the tests' own windows are made: only the page's port and the times are given.
    auto form = makeForm(quint16(numbers[0]));
    form->WebGuest1->Port = quint16(numbers[1]);
    form->Timings.holdMilliseconds = numbers[2];
    form->Timings.silenceMilliseconds = numbers[3];
    form->InternetPortMapping = internet;
    EndOnSystemRequest(form.get(), [window = form.get()] { window->EndConnections(); });
    echo(form->Memo1, QStringLiteral("status: "));
    echo(form->Memo2, QStringLiteral("chat: "));

    // Often, so that a box or the game's state is reported within a moment.
    QTimer look;
    bool resumable = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (QMessageBox *box = shownBox()) {
            say(QStringLiteral("box: ") + box->text());
            answerBox(*box);
        }
        const TCustomWinSocket *connection = gameConnection(*form);
        if (!resumable && connection && connection->Resumable())
            say(QStringLiteral("resumable"));
        resumable = connection && connection->Resumable();
    });
    look.start(5);

    // Read by a thread of its own, as standard input is a pipe that Windows cannot watch
    // from an event loop; each line is obeyed in the window's thread while it runs.
    // Never destroyed: the thread may still be reading after main has returned.
    static std::mutex &running = *new std::mutex;
    static QApplication *obeying = &application;
    std::thread([window = form.get()] {
        char line[4096];
        while (std::fgets(line, sizeof line, stdin)) {
            const QString command = QString::fromUtf8(line).chopped(QByteArrayView(line).endsWith('\n') ? 1 : 0);
            const std::lock_guard lock(running);
            if (obeying)
                QMetaObject::invokeMethod(obeying, [window, command] { obey(*window, command); }, Qt::QueuedConnection);
        }
        const std::lock_guard lock(running);
        if (obeying)
            QMetaObject::invokeMethod(obeying, &QApplication::quit, Qt::QueuedConnection);
    }).detach();

    if (hosting) {
        QTest::mouseClick(form->Button1, Qt::LeftButton);
    } else {
        form->eSerwerHost->setText(address);
        QTest::mouseClick(form->bConnect, Qt::LeftButton);
    }
    const int status = application.exec();
    {
        const std::lock_guard lock(running);
        obeying = nullptr;
    }
    // As the program ends: the window goes, then its connections end in order.
    QCoreApplication::removePostedEvents(&application, QEvent::MetaCall);
    look.stop();
    form.reset();
    FinishClosing();
    return status;
}
