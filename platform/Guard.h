// SPDX-License-Identifier: MIT
#pragma once

#include "platform/Dialogs.h"

#include <exception>

// Runs an event handler so that no exception reaches Qt's event loop: whatever escapes
// is shown in the error box, the handler's earlier effects stay, and the next event is
// handled as usual.
template <typename Handler>
void Guarded(Handler &&handler) noexcept
{
    try {
        handler();
    } catch (...) {
        try {
            ShowException(std::current_exception());
        } catch (...) {
            // The box itself failed (out of memory, say); nothing sensible is left to show.
        }
    }
}
