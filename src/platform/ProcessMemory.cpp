#include "platform/ProcessMemory.hpp"

#include <malloc.h>

namespace slatewick::platform {

void keepLargeAllocationsReturnable() {
    // Setting the threshold also turns its raising off. A sanitizer's allocator ignores it.
    ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(largeAllocationThreshold));
}

} // namespace slatewick::platform
