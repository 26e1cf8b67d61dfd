#pragma once

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace slatewick::testsupport {

// A timer descriptor of this process: the clock it counts on and the seconds left.
struct OpenTimer {
    int clock = -1;
    long long secondsLeft = -1;
};

// Read from /proc/self/fdinfo, which names each timer's clock and its remaining time.
inline std::vector<OpenTimer> openTimers() {
    std::vector<OpenTimer> timers;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(fd.path(), error) != "anon_inode:[timerfd]") {
            continue;
        }
        OpenTimer timer;
        std::ifstream info("/proc/self/fdinfo/" + fd.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            std::sscanf(line.c_str(), "clockid: %d", &timer.clock);
            std::sscanf(line.c_str(), "it_value: (%lld,", &timer.secondsLeft);
        }
        timers.push_back(timer);
    }
    return timers;
}

inline int openTimersOn(clockid_t clock) {
    const auto timers = openTimers();
    return static_cast<int>(std::count_if(timers.begin(), timers.end(),
                                          [&](const OpenTimer& t) { return t.clock == clock; }));
}

} // namespace slatewick::testsupport
