// SPDX-License-Identifier: MIT
#include "network/resume/ChannelLine.h"

#include <array>
#include <utility>

namespace {

using Kind = ChannelLineKind;

// Translates between channel lines and their kind and argument. Writing and parsing share this
// table and TakesArgument, so a new kind needs its word here and, if it stands alone, an exclusion
// there.
constexpr std::array<std::pair<Kind, const char *>, 11> kWords {{
    {Kind::Token, "token"},
    {Kind::Secret, "secret"},
    {Kind::Challenge, "challenge"},
    {Kind::Taken, "taken"},
    {Kind::Resumed, "resumed"},
    {Kind::Game, "game"},
    {Kind::Proof, "proof"},
    {Kind::Sent, "sent"},
    {Kind::Ack, "ack"},
    {Kind::Paced, "paced"},
    {Kind::Bye, "bye"},
}};

QByteArrayView wordOf(Kind kind)
{
    for (const auto &[each, word] : kWords) {
        if (each == kind)
            return word;
    }
    return {};
}

} // namespace

// Empty, not zero, when the argument is no number or exceeds 64 bits, so "0" stays distinct from a
// malformed argument.
std::optional<quint64> ChannelLine::Number() const
{
    bool number = false;
    const quint64 value = argument.toULongLong(&number);
    return number ? std::optional(value) : std::nullopt;
}

bool TakesArgument(ChannelLineKind kind)
{
    return kind != Kind::Resumed && kind != Kind::Sent && kind != Kind::Bye && kind != Kind::Unknown;
}

QByteArray ChannelLineText(ChannelLineKind kind, QByteArrayView argument)
{
    QByteArray text = wordOf(kind).toByteArray();
    if (TakesArgument(kind))
        text += ' ' + argument.toByteArray();
    return text;
}

ChannelLine ParseChannelLine(QByteArrayView line)
{
    for (const auto &[kind, word] : kWords) {
        const QByteArrayView name(word);
        if (!TakesArgument(kind)) {
            // A word without an argument must be the whole line: "bye now" is not Bye.
            if (line == name)
                return {kind, {}};
        } else if (line.size() > name.size() && line.startsWith(name) && line[name.size()] == ' ') {
            // Exactly one space is removed: "taken 12" gives "12", "taken12" matches nothing, and
            // "taken " gives an empty argument.
            return {kind, line.sliced(name.size() + 1).toByteArray()};
        }
    }
    return {};
}
