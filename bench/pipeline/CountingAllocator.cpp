#include <atomic>
#include <cstdlib>
#include <new>

// Replaces the global allocation functions so the benchmark can show that the warm capture
// path does not allocate. Atomic: the capture thread allocates beside the measuring one.

namespace {

std::atomic<std::size_t> count{0};

} // namespace

namespace slatewick::bench {

std::size_t allocationCount() {
    return count.load();
}

} // namespace slatewick::bench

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
