// SPDX-License-Identifier: MIT
#include "WindowsPlayer.h"

#include "Wine.h"

#include <QDir>

QString windowsPath(const QString &path)
{
    return QStringLiteral("Z:") + QDir::toNativeSeparators(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
}

QProcessEnvironment windowsQt(const WinePrefix &windows, WindowsScreen screen)
{
    // A copy, so the settings below do not reach other programs run in the prefix.
    QProcessEnvironment environment = windows.environment();
    const QString qt = qEnvironmentVariable("ZENKARO_WINDOWS_QT");
    // Wine hands the program the Qt variables given to it with the prefix WINE.
    environment.insert(QStringLiteral("WINEQT_PLUGIN_PATH"), windowsPath(qt + QStringLiteral("/plugins")));
    environment.insert(QStringLiteral("WINEQT_QPA_PLATFORM"),
                       screen == WindowsScreen::Offscreen ? QStringLiteral("offscreen") : QStringLiteral("windows"));
    environment.insert(QStringLiteral("WINEQT_QPA_FONTDIR"), windowsPath(QStringLiteral("/usr/share/wine/fonts")));
    environment.insert(QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    return environment;
}

PlayerProcess::Program windowsPlayer(const WinePrefix &windows, const QString &libraries, WindowsScreen screen)
{
    const QDir build(qEnvironmentVariable("ZENKARO_WINDOWS_DIR"));
    QProcessEnvironment environment = windowsQt(windows, screen);
    // The program's folder has every library but Qt Test's, which the test player links.
    const QString qt = qEnvironmentVariable("ZENKARO_WINDOWS_QT");
    // WINEPATH is a Windows search path, separated by semicolons and searched in order: of these
    // two folders, the first wins for a library found in both.
    environment.insert(QStringLiteral("WINEPATH"), windowsPath(libraries.isEmpty() ? build.filePath(QStringLiteral("zenkaro")) : libraries) + QLatin1Char(';')
                                                       + windowsPath(qt + QStringLiteral("/bin")));
    return {QStringLiteral(ZENKARO_WINE), {build.filePath(QStringLiteral("tests/zenkaro-test-player.exe"))}, environment};
}
