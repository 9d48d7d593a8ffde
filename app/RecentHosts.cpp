// SPDX-License-Identifier: MIT
#include "app/RecentHosts.h"

#include <QSettings>

namespace {

constexpr qsizetype kKept = 10;
constexpr QLatin1String kKey("recentHosts");

QSettings settings()
{
    return QSettings(QStringLiteral("zenkaro"), QStringLiteral("zenkaro"));
}

} // namespace

QStringList RecentHosts()
{
    return settings().value(kKey).toStringList();
}

void RememberHost(const QString &host)
{
    QStringList hosts = RecentHosts();
    // Removing before prepending keeps a rejoined host from appearing twice. The comparison is
    // exact, so spellings that differ in case stay separate entries.
    hosts.removeAll(host);
    hosts.prepend(host);
    settings().setValue(kKey, hosts.mid(0, kKept));
}
