#include "platform/Dialogs.h"

#include "platform/Exceptions.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {

void runBox(QMessageBox::Icon icon, const QString &text)
{
    // No parent: the box centres on the screen and blocks every window of the program.
    QMessageBox box(icon, ApplicationTitle(), text, QMessageBox::NoButton);
    QPushButton *ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    if (!QApplication::windowIcon().isNull())
        box.setWindowIcon(QApplication::windowIcon());
    box.exec();
}

} // namespace

QString ApplicationTitle()
{
    return ApplicationTitleFor(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

QString ApplicationTitleFor(const QString &fileName)
{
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
        std::rethrow_exception(error);
    } catch (const Exception &e) {
        message = e.Message();
    } catch (...) {
    }
    ShowErrorBox(message);
}
