#include "AllocationCounter.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the global allocation functions of a test or benchmark program so that it can show
// that a path does not allocate. Kept in its own file: inlined into callers, GCC mistakes the
// replaced pair for a mismatched one. Counted per thread, so that other threads neither race on
// the counter nor disturb what a test measures.

namespace {

thread_local std::size_t count = 0;
// Every thread's calls, for a benchmark whose path crosses threads.
std::atomic<std::size_t> processCount{0};

void* counted(std::size_t size) noexcept {
    ++count;
    processCount.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void* countedOrThrow(std::size_t size) {
    if (void* p = counted(size)) {
        return p;
    }
    throw std::bad_alloc();
}

} // namespace

// Every plain form is replaced, the nothrow ones too (the standard library's temporary buffers
// use them): one left to the sanitizer runtime would pair its allocation with our free. The
// aligned forms keep the runtime's pair.
void* operator new(std::size_t size) {
    return countedOrThrow(size);
}
void* operator new[](std::size_t size) {
    return countedOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace slatewick::testsupport {

std::size_t allocationCount() {
    return count;
}

std::size_t processAllocationCount() {
    return processCount.load(std::memory_order_relaxed);
}

} // namespace slatewick::testsupport
