// SPDX-License-Identifier: MIT
#include "network/lan/Discovery.h"

#include "platform/UserName.h"

#include <QByteArray>

namespace {

// DNS-SD's limit for one label, in bytes.
constexpr qsizetype kMaxServiceName = 63;
// DNS's limit for a whole name.
constexpr qsizetype kMaxHostName = 255;

// Begins with a dot, so that it can be appended to an escaped label and compared with what follows
// one.
QByteArray gamesDomain()
{
    return QByteArray(".") + Discovery::kServiceType + ".local";
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool shownAsReplaced(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0) || c == 0x2028 || c == 0x2029 || c == 0x200e || c == 0x200f
        || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069) || c == 0x061c;
}

QString safeText(const QString &name, qsizetype maxBytes)
{
    // Goes by code points, not UTF-16 units, so a surrogate pair is counted and kept whole.
    QString safe;
    qsizetype bytes = 0;
    for (char32_t c : name.toUcs4()) {
        if (shownAsReplaced(c))
            c = U'\uFFFD';
        // Measured after the replacement: a one-byte control character becomes U+FFFD, which takes
        // three.
        const qsizetype size = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        // With 62 of 63 bytes used, a two-byte character ends the text there, even if a shorter
        // one follows.
        if (bytes + size > maxBytes)
            break;
        bytes += size;
        safe += QString::fromUcs4(&c, 1);
    }
    return safe;
}

} // namespace

QString GameServiceName(const QString &computer)
{
    return SafeServiceName(QStringLiteral("%1@%2").arg(UserName(), computer));
}

QString SafeServiceName(const QString &name)
{
    return safeText(name, kMaxServiceName);
}

QString SafeHostName(const QString &name)
{
    return safeText(name, kMaxHostName);
}

QString ServiceInstanceName(const QString &serviceName)
{
    QString escaped;
    for (const QChar c : serviceName) {
        // Keeps a dot inside the name from ending the label: "a.b" becomes "a\.b" before the
        // domain is added.
        if (c == u'.' || c == u'\\')
            escaped += u'\\';
        escaped += c;
    }
    return escaped + QString::fromLatin1(gamesDomain());
}

// A "\DDD" escape is one byte of the name's UTF-8, any other escaped character itself.
QString ServiceNameOf(const QString &instanceName)
{
    const QByteArray name = instanceName.toUtf8();
    QByteArray label;
    qsizetype at = 0;
    // Stops at the first unescaped dot, leaving the index where the domain begins.
    for (; at < name.size() && name[at] != '.'; ++at) {
        if (name[at] != '\\') {
            label += name[at];
        } else if (at + 3 < name.size() && isDigit(name[at + 1]) && isDigit(name[at + 2]) && isDigit(name[at + 3])) {
            // Three digits reach 999, but a byte ends at 255, so "\256" makes the whole name
            // invalid.
            const int byte = name.mid(at + 1, 3).toInt();
            if (byte > 0xff)
                return {};
            label += char(byte);
            at += 3;
        } else if (++at < name.size()) {
            label += name[at];
        } else {
            return {};
        }
    }
    QByteArray domain = name.mid(at);
    // A fully qualified name may end in the root's dot, which gamesDomain() lacks.
    if (domain.endsWith('.'))
        domain.chop(1);
    if (label.isEmpty() || domain.compare(gamesDomain(), Qt::CaseInsensitive) != 0)
        return {};
    // Decoded only once complete, since one character may span several escapes: "\195\169" is "é".
    return QString::fromUtf8(label);
}
