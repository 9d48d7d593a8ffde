// SPDX-License-Identifier: MIT
#include "network/resume/Binding.h"

#include <algorithm>

// Builds the bind message and checks a token's form; BindMessage itself accepts whatever token it
// is given.
QByteArray BindMessage(const QByteArray &token)
{
    return "4$" + token;
}

bool IsBindToken(QByteArrayView token)
{
    return token.size() == kBindTokenLength
        && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}
