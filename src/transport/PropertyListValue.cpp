#include "transport/PropertyListValue.hpp"

#include <cmath>

namespace slatewick::transport {

std::optional<std::int64_t> PropertyListValue::numberAsInteger() const {
    if (const auto* value = integer()) {
        return *value;
    }
    if (const auto* value = real()) {
        // 2^63 is exactly representable; anything at or beyond it would overflow the cast.
        if (std::isfinite(*value) && *value > -9223372036854775808.0 &&
            *value < 9223372036854775808.0) {
            return static_cast<std::int64_t>(*value);
        }
    }
    return std::nullopt;
}

} // namespace slatewick::transport
