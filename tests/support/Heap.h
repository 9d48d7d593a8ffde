// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// What this process's heap holds in use, in bytes: memory freed and kept by the allocator
// for later (or, under AddressSanitizer, in its quarantine) is not held.
qint64 heapInUse();
