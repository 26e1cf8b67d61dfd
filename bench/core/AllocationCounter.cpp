#include "AllocationCounter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the global allocation functions of the benchmark program so that it can show that the
// measured path does not allocate. Kept in its own file: inlined into callers, GCC mistakes the
// replaced pair for a mismatched one.

namespace {

// Atomic: a benchmark may allocate on several threads.
std::atomic<std::size_t> count{0};

} // namespace

void* operator new(std::size_t size) {
    ++count;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace slatewick::bench {

std::size_t allocationCount() {
    return count;
}

} // namespace slatewick::bench
