#pragma once

#include <cstddef>

namespace slatewick::protocol::json {

// Bounds on documents from outside (the iPad, stored settings). The byte bound also bounds the
// memory of the parsed tree; the depth bound keeps hostile nesting away from recursive code.
struct JsonLimits {
    std::size_t maxBytes = 1024 * 1024;
    std::size_t maxDepth = 64;
};

} // namespace slatewick::protocol::json
