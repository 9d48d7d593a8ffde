// SPDX-License-Identifier: MIT
#include "support/OwnNetwork.h"

#include "support/Timeouts.h"

#include <QProcess>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads errno, so it must be called right after the call that failed, before anything else can
// change it.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "cannot make this test's own network: %s: %s\n", what, std::strerror(errno));
    std::exit(EXIT_FAILURE);
}

} // namespace

void EnterOwnNetwork()
{
    if (::geteuid() != 0) {
        std::fprintf(stderr, "not root: this test makes network and mount namespaces of its own; skipped\n");
        std::exit(77);
    }
    // Moves only the calling thread; threads started later inherit its namespaces, which is why
    // this has to come before them.
    if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0)
        fail("unshare");
    // Mounts made from here on stay in this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("mount --make-rprivate /");
    // Only a handle for the interface requests below. It is made after unshare(), so "lo" means
    // the new namespace's loopback.
    const int control = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (control < 0)
        fail("socket");
    ifreq loopback {};
    // The struct starts zeroed and the last byte is left alone, so the name stays terminated.
    std::strncpy(loopback.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(control, SIOCGIFFLAGS, &loopback) != 0)
        fail("SIOCGIFFLAGS lo");
    // The flags were read first so that the others are kept. Loopback starts down in a new
    // namespace and has no multicast flag by default.
    loopback.ifr_flags = short(loopback.ifr_flags | IFF_UP | IFF_MULTICAST);
    if (::ioctl(control, SIOCSIFFLAGS, &loopback) != 0)
        fail("SIOCSIFFLAGS lo");
    ::close(control);
    // The scripts the tests run check this before they change the network or mount over /run.
    ::setenv("ZENKARO_IN_NAMESPACE", "1", 1);
}

bool runNetworkTool(const QString &program, const QStringList &arguments, const QByteArray &input)
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Gives the tool its end of input; "nft -f -" reads until then.
    process.closeWriteChannel();
    // On a timeout this returns false, and the QProcess destructor kills the tool that still runs.
    const bool finished = QTest::qWaitFor([&process] { return process.state() == QProcess::NotRunning; }, kTimeout);
    return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool nft(const QString &commands)
{
    return runNetworkTool(QStringLiteral("nft"), {QStringLiteral("-f"), QStringLiteral("-")}, commands.toUtf8());
}

bool ip(const QStringList &arguments)
{
    return runNetworkTool(QStringLiteral("ip"), arguments);
}

bool filterInput(const QStringList &rules)
{
    // Adding a table or chain that exists is no error, so a second call appends its rules to the
    // earlier ones. The chain names no policy, so packets that match no rule are accepted.
    QString commands = QStringLiteral("add table inet zenkaro_filter\n"
                                      "add chain inet zenkaro_filter input { type filter hook input priority 0; }\n");
    for (const QString &rule : rules)
        commands += QStringLiteral("add rule inet zenkaro_filter input %1\n").arg(rule);
    return nft(commands);
}

bool removeFilters()
{
    // The add makes the delete succeed even when there was no table.
    return nft(QStringLiteral("add table inet zenkaro_filter\ndelete table inet zenkaro_filter\n"));
}

QStringList tcpPortRules(const QList<quint16> &ports, const QString &statement)
{
    QStringList numbers;
    for (const quint16 port : ports)
        numbers << QString::number(port);
    const QString set = QStringLiteral("{ %1 }").arg(numbers.join(QStringLiteral(", ")));
    // Ports 5000 and 5001 with "drop" give "tcp dport { 5000, 5001 } drop" and the same with
    // sport. Both are needed because on loopback each direction arrives through the input hook.
    return {QStringLiteral("tcp dport %1 %2").arg(set, statement), QStringLiteral("tcp sport %1 %2").arg(set, statement)};
}
