#pragma once

#include <cstddef>

namespace slatewick::testsupport {

// Number of calls of the global operator new made so far by the calling thread, in a program
// that links AllocationCounter.cpp (which replaces the global allocation functions).
std::size_t allocationCount();
// The same, counted over every thread of the program.
std::size_t processAllocationCount();

} // namespace slatewick::testsupport
