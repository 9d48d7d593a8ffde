// SPDX-License-Identifier: MIT
#include "platform/HostAndPort.h"

#include <algorithm>

// Splits typed text into host and port, going by brackets and the number of colons. PortNumber
// takes plain digits from 0 to 65535; portOf, which the parser uses, refuses 0 as well. An empty
// result means that what follows the host is no usable port. The host itself is not checked and
// may come back empty.
std::optional<quint16> PortNumber(const QString &text)
{
    // toUInt alone would also take a sign and surrounding spaces.
    const bool digits = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    bool ok = false;
    const uint port = text.toUInt(&ok, 10);
    if (!digits || !ok || port > 65535)
        return std::nullopt;
    return quint16(port);
}

namespace {

std::optional<quint16> portOf(const QString &text)
{
    const auto port = PortNumber(text);
    return port && *port != 0 ? port : std::nullopt;
}

} // namespace

std::optional<Endpoint> ParseHostAndPort(const QString &typed, quint16 defaultPort)
{
    if (typed.startsWith(QLatin1Char('['))) {
        const qsizetype close = typed.indexOf(QLatin1Char(']'));
        // Without a closing bracket the whole text, bracket included, counts as the host.
        if (close < 0)
            return Endpoint {typed, defaultPort};
        // For "[::1]:40" the bracket closes at index 4, so the host is "::1" and the rest ":40".
        const QString host = typed.mid(1, close - 1);
        const QString rest = typed.mid(close + 1);
        if (rest.isEmpty())
            return Endpoint {host, defaultPort};
        if (!rest.startsWith(QLatin1Char(':')))
            return std::nullopt;
        const auto port = portOf(rest.mid(1));
        return port ? std::optional(Endpoint {host, *port}) : std::nullopt;
    }
    // More than one colon: a bare IPv6 address, which takes no port.
    if (typed.count(QLatin1Char(':')) != 1)
        return Endpoint {typed, defaultPort};
    // "name:40" gives "name" and 40; "name:" gives nothing, since an empty port is refused rather
    // than replaced by the default.
    const qsizetype colon = typed.indexOf(QLatin1Char(':'));
    const auto port = portOf(typed.mid(colon + 1));
    return port ? std::optional(Endpoint {typed.left(colon), *port}) : std::nullopt;
}
