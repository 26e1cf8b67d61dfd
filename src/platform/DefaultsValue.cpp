#include "platform/DefaultsValue.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>

namespace slatewick::platform {

namespace {

std::string_view skipSpace(std::string_view text) {
    while (!text.empty() &&
           (text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r'))) {
        text.remove_prefix(1);
    }
    return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The leading integer of a string ("12abc" is 12, "1.9" is 1), saturating on overflow.
std::int64_t leadingInteger(std::string_view text) {
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            break;
        }
        const int digit = c - '0';
        if (negative) {
            if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
                return std::numeric_limits<std::int64_t>::min();
            }
            value = value * 10 - digit;
        } else {
            if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
                return std::numeric_limits<std::int64_t>::max();
            }
            value = value * 10 + digit;
        }
    }
    return value;
}

// The leading decimal number of a string; no infinities, NaN or hexadecimal forms.
double leadingDouble(std::string_view text) {
    text = skipSpace(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty() || !((text.front() >= '0' && text.front() <= '9') || text.front() == '.')) {
        return 0;
    }
    double value = 0;
    const auto result =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) {
        value = std::numeric_limits<double>::infinity();
    } else if (result.ec != std::errc()) {
        return 0;
    }
    return negative ? -value : value;
}

std::int64_t truncated(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (value >= 9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

bool DefaultsValue::asBool() const {
    if (const auto* b = getIf<bool>()) {
        return *b;
    }
    if (const auto* i = getIf<std::int64_t>()) {
        return *i != 0;
    }
    if (const auto* d = getIf<double>()) {
        return !std::isnan(*d) && *d != 0;
    }
    if (const auto* s = getIf<std::string>()) {
        const std::string_view text = skipSpace(*s);
        if (equalsIgnoringCase(text, "yes") || equalsIgnoringCase(text, "true")) {
            return true;
        }
        return leadingInteger(text) != 0;
    }
    return false;
}

std::int64_t DefaultsValue::asInteger() const {
    if (const auto* b = getIf<bool>()) {
        return *b ? 1 : 0;
    }
    if (const auto* i = getIf<std::int64_t>()) {
        return *i;
    }
    if (const auto* d = getIf<double>()) {
        return truncated(*d);
    }
    if (const auto* s = getIf<std::string>()) {
        return leadingInteger(*s);
    }
    return 0;
}

double DefaultsValue::asDouble() const {
    if (const auto* b = getIf<bool>()) {
        return *b ? 1 : 0;
    }
    if (const auto* i = getIf<std::int64_t>()) {
        return static_cast<double>(*i);
    }
    if (const auto* d = getIf<double>()) {
        return *d;
    }
    if (const auto* s = getIf<std::string>()) {
        return leadingDouble(*s);
    }
    return 0;
}

std::optional<std::string> DefaultsValue::asString() const {
    if (const auto* s = getIf<std::string>()) {
        return *s;
    }
    if (const auto* b = getIf<bool>()) {
        return std::string(*b ? "1" : "0");
    }
    if (const auto* i = getIf<std::int64_t>()) {
        return fmt::format("{}", *i);
    }
    if (const auto* d = getIf<double>()) {
        return fmt::format("{}", *d);
    }
    return std::nullopt;
}

} // namespace slatewick::platform
