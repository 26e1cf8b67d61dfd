#include "core/CoordinateMappingError.hpp"

namespace slatewick::core {

namespace {

const char* describe(CoordinateMappingError::Code code) {
    switch (code) {
    case CoordinateMappingError::Code::invalidDisplayBounds:
        return "invalid display bounds";
    case CoordinateMappingError::Code::invalidViewportRect:
        return "invalid viewport rect";
    }
    return "coordinate mapping error";
}

} // namespace

CoordinateMappingError::CoordinateMappingError(Code code)
    : std::runtime_error(describe(code)), code_(code) {}

} // namespace slatewick::core
