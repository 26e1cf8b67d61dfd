#include "support/BusyLoad.hpp"

#include <algorithm>
#include <pthread.h>
#include <sched.h>

namespace slatewick::bench {

unsigned BusyLoad::defaultThreadCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cores = 0;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        cores = CPU_COUNT(&set);
    }
    if (cores <= 0) {
        cores = static_cast<int>(std::thread::hardware_concurrency());
    }
    return static_cast<unsigned>(std::max(1, cores - 2));
}

BusyLoad::BusyLoad(unsigned threads) {
    threads_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        threads_.emplace_back([this] {
            pthread_setname_np(pthread_self(), "bench.busy");
            volatile unsigned long spins = 0;
            while (!stop_.load(std::memory_order_relaxed)) {
                spins = spins + 1;
            }
        });
    }
}

BusyLoad::~BusyLoad() {
    stop_ = true;
    for (auto& thread : threads_) {
        thread.join();
    }
}

} // namespace slatewick::bench
