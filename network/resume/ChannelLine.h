// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The side channel's lines (see ResumeChannel), as they travel: ASCII text, one a frame. A
// line is a word naming its kind, and for most kinds a space and an argument that runs to
// the end of the line:
//   "token T"  "secret S"  "challenge C"  "taken N"  "game P"  "proof P"  "ack N"
//   "paced N"  "resumed"  "sent"  "bye"
// Anything else is Unknown, and so is a word of the one form written in the other. The
// writing side is ChannelLineText; the reading side is ParseChannelLine, which judges the
// form only: what an argument must be is up to the end that takes it.
enum class ChannelLineKind {
    Token,
    Secret,
    Challenge,
    Taken,
    Resumed,
    Game,
    Proof,
    Sent,
    Ack,
    Paced,
    Bye,
    Unknown,
};

struct ChannelLine {
    ChannelLineKind kind = ChannelLineKind::Unknown;
    // After the word and its space; empty for a kind that takes none.
    QByteArray argument;

    // The argument read as a decimal count of bytes or a port; nothing when it reads as none.
    std::optional<quint64> Number() const;
};

// Whether lines of this kind carry an argument.
bool TakesArgument(ChannelLineKind kind);
QByteArray ChannelLineText(ChannelLineKind kind, QByteArrayView argument = {});
ChannelLine ParseChannelLine(QByteArrayView line);
