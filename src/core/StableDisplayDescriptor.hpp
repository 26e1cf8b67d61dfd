#pragma once

#include "core/DisplayRect.hpp"

#include <string>

namespace slatewick::core {

// Identifies one display independently of its transient display number.
struct StableDisplayDescriptor {
    std::string displayUUID;
    DisplayRect bounds;
    double scaleFactor = 1;

    friend bool operator==(const StableDisplayDescriptor&,
                           const StableDisplayDescriptor&) = default;
};

} // namespace slatewick::core
