// SPDX-License-Identifier: MIT
#include "support/Avahi.h"

#include "support/Timeouts.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {

// Runs a command to its end; returns its complaint, or an empty text when it succeeded.
QString run(const QString &program, const QStringList &arguments, QByteArray *output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    // A program that cannot be started makes waitForFinished() return false too, so its failure is
    // reported here as well. One still running at the time limit is killed when this local
    // QProcess is destroyed.
    if (!process.waitForFinished(kTimeout) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 %2 failed: %3 %4")
            .arg(program, arguments.join(QLatin1Char(' ')), process.errorString(),
                 QString::fromLocal8Bit(process.readAllStandardError()));
    if (output)
        *output = process.readAllStandardOutput();
    return {};
}

// The daemons' folders in /run, on a fresh tmpfs: they exist only where the daemons once
// ran, and the machine's own must stay untouched.
QString makeRunFolders()
{
    if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return QStringLiteral("cannot mount a tmpfs on /run: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    for (const char *folder : {"/run/dbus", "/run/avahi-daemon"})
        if (::mkdir(folder, 0755) != 0)
            return QStringLiteral("cannot make %1: %2").arg(QString::fromLatin1(folder), QString::fromLocal8Bit(strerror(errno)));
    return {};
}

// Asks the process to end, then polls until it is gone: signal 0 delivers nothing and only tells
// whether the process exists. The pid becomes 0 at the end, even after a timeout, so a second call
// does nothing.
void stop(qint64 &pid)
{
    if (!pid)
        return;
    ::kill(pid_t(pid), SIGTERM);
    const QDeadlineTimer deadline(kTimeout);
    while (::kill(pid_t(pid), 0) == 0 && !deadline.hasExpired())
        QThread::msleep(10);
    pid = 0;
}

// Loopback is the only interface in the namespace; Avahi skips it unless told otherwise.
// The limits for each client are left at the daemon's defaults. Follows "[server]" and the
// host name.
constexpr char kAvahiConfig[] = R"(
use-ipv4=yes
use-ipv6=yes
allow-interfaces=lo
enable-dbus=yes
ratelimit-interval-usec=1000000
ratelimit-burst=1000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

} // namespace

// Ends the announcing client first, then the daemon it talks to, then the bus that daemon uses. A
// step whose process was not started does nothing.
AvahiDaemon::~AvahiDaemon()
{
    withdrawOthersGames();
    stopAvahi();
    stop(m_busPid);
}

QString AvahiDaemon::start()
{
    // mDNS works by multicast, and Linux brings up loopback without that flag, so it has to be set
    // before the daemon looks at lo.
    if (QString why = run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                                                 QStringLiteral("multicast"), QStringLiteral("on")});
        !why.isEmpty())
        return why;
    if (QString why = makeRunFolders(); !why.isEmpty())
        return why;
    QByteArray busPid;
    if (QString why = run(QStringLiteral("dbus-daemon"), {QStringLiteral("--system"), QStringLiteral("--fork"), QStringLiteral("--print-pid")}, &busPid);
        !why.isEmpty())
        return why;
    // The printed pid ends in a line break: "4711\n" becomes 4711. Text that is no number becomes
    // 0, which stop() takes as nothing to stop.
    m_busPid = busPid.trimmed().toLongLong();
    return startAvahi();
}

QString AvahiDaemon::startAvahi()
{
    const QString config = m_folder.filePath(QStringLiteral("avahi-daemon.conf"));
    QFile file(config);
    // The raw text begins with a line break, which ends the host name's line:
    // "host-name=zenkaro-test" is followed by "use-ipv4=yes" on its own line.
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QByteArray("[server]\nhost-name=") + kHostName + kAvahiConfig) < 0)
        return QStringLiteral("cannot write %1").arg(config);
    // Closing flushes QFile's buffer, so the daemon started next finds the whole text.
    file.close();
    if (QString why = run(QStringLiteral("avahi-daemon"), {QStringLiteral("--file=") + config, QStringLiteral("-D"),
                                                           QStringLiteral("--no-chroot"), QStringLiteral("--no-drop-root"),
                                                           QStringLiteral("--no-rlimits")});
        !why.isEmpty())
        return why;
    QFile pidFile(QStringLiteral("/run/avahi-daemon/pid"));
    if (!pidFile.open(QIODevice::ReadOnly))
        return QStringLiteral("avahi-daemon wrote no pid file");
    m_avahiPid = pidFile.readAll().trimmed().toLongLong();
    return {};
}

void AvahiDaemon::stopAvahi()
{
    stop(m_avahiPid);
}

void AvahiDaemon::announceOthersGames(int count)
{
    startOthersGames({QString::number(count)});
}

void AvahiDaemon::announceGameAddressedLate(int delayMs)
{
    startOthersGames({QStringLiteral("--address-after"), QString::number(delayMs)});
}

void AvahiDaemon::startOthersGames(const QStringList &arguments)
{
    // Standard output is not forwarded, because othersGamesAnnounced() reads it. QProcess does not
    // start anew while its earlier process runs, so withdraw the games before announcing others.
    m_othersGames.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_othersGames.start(QStringLiteral(ZENKARO_ANNOUNCE_GAMES), arguments);
}

bool AvahiDaemon::othersGamesAnnounced(int waitMs)
{
    const QDeadlineTimer deadline(waitMs);
    // A line already received counts even if the process has ended since. With a wait of 0 the
    // deadline has passed at once, so only output already taken in can count.
    while (!m_othersGames.canReadLine()) {
        if (m_othersGames.state() == QProcess::NotRunning || deadline.hasExpired()
            || !m_othersGames.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    // Peeking leaves the line in the buffer, so later calls get the same answer.
    return m_othersGames.peek(6) == "ready\n";
}

void AvahiDaemon::withdrawOthersGames()
{
    if (m_othersGames.state() == QProcess::NotRunning)
        return;
    m_othersGames.terminate();
    m_othersGames.waitForFinished(kTimeout);
}
