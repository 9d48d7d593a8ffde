// SPDX-License-Identifier: MIT
#include "Wine.h"

#include "support/Timeouts.h"

#include <QDir>
#include <QProcess>

namespace {

// Installing and starting the Qt program in a new prefix takes Wine its time.
constexpr int kWineTimeout = 4 * kTimeout;

// Makes it plain in a failure message that Wine printed nothing.
QString quoted(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("(nothing)") : text;
}

} // namespace

// Failures are not thrown but left in m_error, and the first one ends the setup, so callers must
// look at error() before using the prefix.
WinePrefix::WinePrefix(const QString &windowsVersion)
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    if (!m_folder.isValid()) {
        m_error = QStringLiteral("no temporary folder for the prefix");
        return;
    }
    // The environment must be complete before the first wine() call, which hands it to the process
    // that creates the prefix.
    m_environment.insert(QStringLiteral("WINEPREFIX"), m_folder.path());
    // wine() merges standard error into the output, so Wine's own debug lines would end up in the
    // text that callers compare.
    m_environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No desktop integration: the prefix writes nothing into the user's menus.
    m_environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("winemenubuilder.exe=d;mscoree=;mshtml="));
    m_environment.remove(QStringLiteral("DISPLAY"));
    Run made;
    if (!wine({QStringLiteral("wineboot"), QStringLiteral("--init")}, made) || made.exitCode != 0) {
        m_error = QStringLiteral("wineboot --init failed: %1").arg(quoted(made.output));
        return;
    }
    Run version;
    if (!wine({QStringLiteral("winecfg"), QStringLiteral("-v"), windowsVersion}, version) || version.exitCode != 0)
        m_error = QStringLiteral("winecfg -v %1 failed: %2").arg(windowsVersion, quoted(version.output));
}

// Runs before the members are destroyed, so the prefix's processes are ended while m_folder still
// exists and do not write into it during its removal.
WinePrefix::~WinePrefix()
{
    QProcess server;
    server.setProcessEnvironment(m_environment);
    server.start(QStringLiteral(ZENKARO_WINESERVER), {QStringLiteral("-k")});
    server.waitForFinished(kTimeout);
}

bool WinePrefix::wine(const QStringList &arguments, Run &result) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZENKARO_WINE), arguments);
    result.finished = process.waitForFinished(kWineTimeout);
    if (!result.finished)
        process.kill();
    // With -w, wineserver returns once the prefix's last process has ended. This covers children
    // that outlive the program started above.
    QProcess server;
    server.setProcessEnvironment(m_environment);
    server.start(QStringLiteral(ZENKARO_WINESERVER), {QStringLiteral("-w")});
    // The wait stands first in the condition so that it also happens after a program timed out;
    // the other way round, && would skip it.
    result.finished = server.waitForFinished(kWineTimeout) && result.finished;
    // A program that crashed has no exit code of its own and gets -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll()).trimmed();
    return result.finished;
}

WinePrefix::Run WinePrefix::run(const QString &program, const QStringList &arguments) const
{
    Run result;
    wine(QStringList{program} + arguments, result);
    return result;
}

QString WinePrefix::onDriveC(const QString &windowsPath) const
{
    QString relative = windowsPath;
    // Drops the three characters of "C:\" unchecked: C:\Program Files becomes drive_c/Program
    // Files in the prefix.
    relative.remove(0, 3).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QDir(m_folder.path()).filePath(QStringLiteral("drive_c/") + relative);
}

QString WinePrefix::registryValue(const QString &key, const QString &name) const
{
    Run query;
    wine({QStringLiteral("reg"), QStringLiteral("query"), key, QStringLiteral("/v"), name}, query);
    if (query.exitCode != 0)
        return {};
    // "    NAME    REG_SZ    VALUE"
    for (const QString &line : query.output.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of a Windows line end. A value that itself
        // contains four spaces is split here too, so the fields from the third on are joined
        // again.
        const QStringList fields = line.trimmed().split(QStringLiteral("    "));
        if (fields.size() >= 3 && fields[0] == name)
            return fields.mid(2).join(QStringLiteral("    ")).trimmed();
    }
    return {};
}

bool WinePrefix::registryKeyExists(const QString &key) const
{
    Run query;
    wine({QStringLiteral("reg"), QStringLiteral("query"), key}, query);
    return query.exitCode == 0;
}

bool WinePrefix::setRegistryValue(const QString &key, const QString &name, const QString &value) const
{
    Run add;
    // Without /f, reg would ask before overwriting an existing value and wait for an answer.
    wine({QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/v"), name, QStringLiteral("/d"), value,
          QStringLiteral("/f")},
         add);
    return add.exitCode == 0;
}
