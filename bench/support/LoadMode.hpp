#pragma once

#include <optional>
#include <string>
#include <vector>

namespace slatewick::bench {

// Whether a figure was measured on the machine as it is or under the benchmark's own
// BusyLoad.
enum class LoadMode { quiet, loaded };

const char* loadModeName(LoadMode mode);

// The load switches of the end-to-end benchmarks, taken out of argv so that the remaining
// arguments can be parsed as before:
//   --load=quiet|loaded|both   which conditions to measure (both by default, quiet first)
//   --busy-threads=N           how many busy loops the loaded condition runs
struct LoadOptions {
    std::vector<LoadMode> modes{LoadMode::quiet, LoadMode::loaded};
    unsigned busyThreads = 0;
    // Set when a switch could not be read; the text says why.
    std::optional<std::string> error;

    static LoadOptions take(int& argc, char** argv);
};

} // namespace slatewick::bench
