#pragma once

#include <cstddef>

namespace slatewick::bench {

// Number of calls of the global operator new so far in this program.
std::size_t allocationCount();

} // namespace slatewick::bench
