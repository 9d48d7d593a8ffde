// SPDX-License-Identifier: MIT
#include "WindowsPlayer.h"

#include "Wine.h"

#include <QDir>

namespace {

QString windowsPath(const QString &path)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace

PlayerProcess::Program windowsPlayer(const WinePrefix &windows)
{
    const QDir build(qEnvironmentVariable("ZENKARO_WINDOWS_DIR"));
    QProcessEnvironment environment = windows.environment();
    // The program's folder has every library but Qt Test's, which the test player links.
    environment.insert(QStringLiteral("WINEPATH"),
                       windowsPath(build.filePath(QStringLiteral("zenkaro"))) + QLatin1Char(';')
                           + windowsPath(qEnvironmentVariable("ZENKARO_WINDOWS_QT") + QStringLiteral("/bin")));
    // Wine hands the program only the variables it is told to, without their prefix.
    environment.insert(QStringLiteral("WINEQT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("WINEQT_QPA_FONTDIR"), windowsPath(QStringLiteral("/usr/share/fonts/truetype/dejavu")));
    environment.insert(QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    return {QStringLiteral(ZENKARO_WINE), {build.filePath(QStringLiteral("tests/zenkaro-test-player.exe"))}, environment};
}
