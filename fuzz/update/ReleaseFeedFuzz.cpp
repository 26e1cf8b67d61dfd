// Feeds arbitrary bytes to the release feed parser. It reads signed bytes only, but a signing
// mistake must never become a crash; whatever it picks as newest must be one of its releases,
// a full one for the system and architecture asked for.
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
    if (const auto newest = ReleaseFeed::newest(*releases, "linux", "x86_64")) {
        if (std::find(releases->begin(), releases->end(), *newest) == releases->end() ||
            newest->isDelta || newest->operatingSystem != "linux" ||
            newest->architecture != "x86_64") {
            std::abort();
        }
    }
    return 0;
}
