// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The one message of the game connection that belongs to the resumption: a guest copy
// binds its game connection to the side channel on which the host offered to keep the game
// across a drop, with "4$" and the forty-digit token the host sent over that channel
// ("token T"). The game's grammar (messages/Wire.h) reads it as one of its messages.

inline constexpr qsizetype kBindTokenLength = 40;
// "4$" and the token.
inline constexpr qsizetype kBindMessageLength = 2 + kBindTokenLength;

QByteArray BindMessage(const QByteArray &token);
// Whether the text can be a host's token: exactly forty digits.
bool IsBindToken(QByteArrayView token);
