// SPDX-License-Identifier: MIT
// The baseline of the Windows program's start under Wine: a Qt Widgets program that shows a
// bare window and runs until it is ended.
//
//     zenkaro-bare-window CHILDREN WIDTH HEIGHT

#include "BareWindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    const std::unique_ptr<QWidget> window = bareWindow(arguments[1].toInt(), QSize(arguments[2].toInt(), arguments[3].toInt()));
    window->show();
    return QApplication::exec();
}
