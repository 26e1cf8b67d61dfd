#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace slatewick::bench {

// Busy loops that keep most of the machine's cores occupied while they exist, the way a
// compositor, a browser and a drawing application load a user's desktop. They run at the
// default priority, like those applications, and in this process, so that the path being
// measured and its baseline compete with them alike.
class BusyLoad {
public:
    // The cores this process may run on, less two.
    static unsigned defaultThreadCount();

    explicit BusyLoad(unsigned threads = defaultThreadCount());
    // Stops the loops and waits for them.
    ~BusyLoad();
    BusyLoad(const BusyLoad&) = delete;
    BusyLoad& operator=(const BusyLoad&) = delete;

    unsigned threadCount() const { return static_cast<unsigned>(threads_.size()); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

} // namespace slatewick::bench
