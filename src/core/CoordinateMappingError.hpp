#pragma once

#include <stdexcept>

namespace slatewick::core {

// Thrown by the coordinate mapper's constructor when it cannot map onto the given geometry.
class CoordinateMappingError : public std::runtime_error {
public:
    enum class Code { invalidDisplayBounds, invalidViewportRect };

    explicit CoordinateMappingError(Code code);

    Code code() const { return code_; }

private:
    Code code_;
};

} // namespace slatewick::core
