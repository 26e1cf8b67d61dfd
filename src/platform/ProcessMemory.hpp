#pragma once

#include <cstddef>

namespace slatewick::platform {

// Allocations at least this large get pages of their own, which go back to the system when
// freed.
inline constexpr std::size_t largeAllocationThreshold = 1024 * 1024;

// Keeps the memory of a finished session from staying with the process. The C library raises
// its threshold for mapping large blocks each time one is freed, so the encoder's picture
// buffers of the next session come from the heap, where they are freed into pieces the heap
// cannot give back: the host grew by megabytes with every session. A fixed threshold keeps
// them mapped. Call once at start, before other threads run.
void keepLargeAllocationsReturnable();

} // namespace slatewick::platform
