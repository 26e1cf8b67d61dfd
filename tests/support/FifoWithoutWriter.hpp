#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace slatewick::testsupport {

// Runs `work`, which may open `fifo` (a FIFO no one writes to), and tells whether it finished
// within a second. When it did not, the FIFO gets a writer for a moment, which lets a reader
// stuck in open() go, so that a failing test still ends.
template <typename Work>
bool finishesWithoutAWriter(const std::filesystem::path& fifo, Work&& work) {
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread worker([&] {
        work();
        done.set_value();
    });
    const bool inTime = finished.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    while (finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) {
            ::close(writer);
        }
    }
    worker.join();
    return inTime;
}

} // namespace slatewick::testsupport
