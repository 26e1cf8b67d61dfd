// Feeds arbitrary bytes to the release feed parser. It reads signed bytes only, but a signing
// mistake must never become a crash; whatever it picks as newest must be one of its releases.
#include "platform/update/ReleaseFeed.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using slatewick::platform::update::ReleaseFeed;
    const auto releases = ReleaseFeed::parse({data, size});
    if (!releases) {
        return 0;
    }
    if (const auto newest = ReleaseFeed::newest(*releases)) {
        if (std::find(releases->begin(), releases->end(), *newest) == releases->end()) {
            std::abort();
        }
    }
    return 0;
}
