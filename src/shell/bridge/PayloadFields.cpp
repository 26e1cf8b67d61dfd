#include "shell/bridge/PayloadFields.hpp"

#include <cmath>
#include <limits>

namespace slatewick::shell {

const PayloadFields::Json* PayloadFields::find(std::string_view key) const {
    if (!object_.is_object()) {
        return nullptr;
    }
    const auto found = object_.find(key);
    return found == object_.end() ? nullptr : &*found;
}

bool PayloadFields::has(std::string_view key) const {
    return find(key) != nullptr;
}

std::optional<std::string> PayloadFields::text(std::string_view key) const {
    const auto* value = find(key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

std::optional<bool> PayloadFields::flag(std::string_view key) const {
    const auto* value = find(key);
    if (!value || !value->is_boolean()) {
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<std::int64_t> PayloadFields::integer(std::string_view key) const {
    const auto* value = find(key);
    if (!value) {
        return std::nullopt;
    }
    if (value->is_number_unsigned()) {
        const auto raw = value->get<std::uint64_t>();
        if (raw > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(raw);
    }
    if (value->is_number_integer()) {
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        const auto raw = value->get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        constexpr double limit = 9223372036854775808.0;
        if (!std::isfinite(raw) || std::trunc(raw) != raw || raw < -limit || raw >= limit) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(raw);
    }
    return std::nullopt;
}

std::optional<double> PayloadFields::number(std::string_view key) const {
    const auto* value = find(key);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    return value->get<double>();
}

const PayloadFields::Json* PayloadFields::objectList(std::string_view key) const {
    const auto* value = find(key);
    if (!value || !value->is_array()) {
        return nullptr;
    }
    for (const auto& element : *value) {
        if (!element.is_object()) {
            return nullptr;
        }
    }
    return value;
}

const PayloadFields::Json* PayloadFields::object(std::string_view key) const {
    const auto* value = find(key);
    return value && value->is_object() ? value : nullptr;
}

} // namespace slatewick::shell
