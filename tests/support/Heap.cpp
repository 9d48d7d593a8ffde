// SPDX-License-Identifier: MIT
#include "support/Heap.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZENKARO_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(ZENKARO_ASAN)
#include <sanitizer/allocator_interface.h>
#else
#include <malloc.h>
#endif

qint64 heapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(ZENKARO_ASAN)
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    const struct mallinfo2 info = ::mallinfo2();
    // uordblks leaves out the large blocks that malloc maps on their own; hblkhd counts those, and
    // a big allocation would be missed without it.
    return qint64(info.uordblks + info.hblkhd);
#endif
}
