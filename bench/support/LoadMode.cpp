#include "support/LoadMode.hpp"

#include "support/BusyLoad.hpp"

#include <charconv>
#include <string_view>

namespace slatewick::bench {

const char* loadModeName(LoadMode mode) {
    return mode == LoadMode::quiet ? "quiet" : "loaded";
}

LoadOptions LoadOptions::take(int& argc, char** argv) {
    LoadOptions options;
    options.busyThreads = BusyLoad::defaultThreadCount();
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg.starts_with("--load=")) {
            const auto value = arg.substr(7);
            if (value == "quiet") {
                options.modes = {LoadMode::quiet};
            } else if (value == "loaded") {
                options.modes = {LoadMode::loaded};
            } else if (value == "both") {
                options.modes = {LoadMode::quiet, LoadMode::loaded};
            } else {
                options.error = "--load takes quiet, loaded or both";
            }
        } else if (arg.starts_with("--busy-threads=")) {
            const auto value = arg.substr(15);
            unsigned count = 0;
            const auto [end, status] =
                std::from_chars(value.data(), value.data() + value.size(), count);
            if (status != std::errc() || end != value.data() + value.size() || count == 0) {
                options.error = "--busy-threads takes a positive number";
            } else {
                options.busyThreads = count;
            }
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return options;
}

} // namespace slatewick::bench
