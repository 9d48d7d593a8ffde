// SPDX-License-Identifier: MIT
#include "platform/Dialogs.h"

#include "platform/Exceptions.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <utility>
#include <vector>

namespace {

// Shows modal boxes and holds actions back until the last box is dismissed. Every box goes through
// runBox, which counts it in openBoxes while its nested event loop runs; events handled there may
// open further boxes or queue actions through WhenNoBoxIsOpen. The box that brings the count back
// to 0 runs the queue. Neither the count nor the queue has a lock, so all of this belongs on the
// GUI thread.
int openBoxes = 0;
// The QPointer becomes null when its object is destroyed, which is how an action without its
// context gets skipped.
std::vector<std::pair<QPointer<QObject>, std::function<void()>>> afterBoxes;

// The title of the window a box is over: the active one, else the first one shown.
QString WindowTitle()
{
    if (const QWidget *active = QApplication::activeWindow())
        return active->windowTitle();
    for (const QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowType() == Qt::Window && !widget->windowTitle().isEmpty())
            return widget->windowTitle();
    }
    return {};
}

void runBox(QMessageBox::Icon icon, const QString &text)
{
    // No parent: the box centres on the screen and blocks every window of the program.
    QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::NoButton);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // A screen reader names the box by the window it speaks for, not by the program's file.
    if (const QString title = WindowTitle(); !title.isEmpty())
        box.setAccessibleName(title);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    if (!QApplication::windowIcon().isNull())
        box.setWindowIcon(QApplication::windowIcon());
    ++openBoxes;
    box.exec();
    // With two boxes open, ending the inner one leaves 1 and returns; the outer one reaches 0 and
    // runs the queue.
    if (--openBoxes > 0)
        return;
    // The queue is emptied before it runs, so an action that opens a box or queues another does
    // not change the list being walked.
    for (auto &[context, action] : std::exchange(afterBoxes, {})) {
        if (context)
            action();
    }
}

} // namespace

bool ModalBoxIsOpen()
{
    return openBoxes > 0;
}

void WhenNoBoxIsOpen(QObject *context, std::function<void()> action)
{
    if (openBoxes == 0) {
        action();
        return;
    }
    // The action queued first stays; a later one for the same context is discarded, even if it
    // would do something else.
    for (const auto &waiting : afterBoxes) {
        if (waiting.first == context)
            return;
    }
    afterBoxes.emplace_back(context, std::move(action));
}

QString ApplicationTitle()
{
    return ApplicationTitleFor(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString ApplicationTitleFor(const QString &fileName)
{
    // "GAME.v2.exe" gives "Game"; a name that starts with a dot gives an empty title.
    const QString name = fileName.section(QLatin1Char('.'), 0, 0);
    if (name.isEmpty())
        return name;
    return name.left(1) + name.mid(1).toLower();
}

void ShowMessage(const QString &text)
{
    runBox(QMessageBox::NoIcon, text);
}

QString ErrorBoxText(const QString &message)
{
    // Compares character codes: "Failed" and "Error 5" get a full stop, while "Failed!" and
    // "Failed." stay as they are.
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowErrorBox(const QString &message)
{
    runBox(QMessageBox::Critical, ErrorBoxText(message));
}

void ShowException(std::exception_ptr error)
{
    QString message;
    try {
        // An exception_ptr shows its type only when thrown again.
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        message = e.Message();
    } catch (...) {
    }
    ShowErrorBox(message);
}
