#pragma once

#include "platform/DefaultsValue.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace slatewick::platform {

// Thrown when the defaults could not be written; what was stored before stays intact.
class DefaultsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The user's defaults database: objects by key, safe to use from any thread. Reads come from
// memory; set and remove change memory only and save writes them out. The typed reads give
// nothing when no object is stored and otherwise convert (see DefaultsValue), so a stored but
// unconvertible object reads as false or 0; data, array and dictionary reads give nothing for
// an object of another type.
class DefaultsStore {
public:
    virtual ~DefaultsStore() = default;

    virtual std::optional<DefaultsValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, DefaultsValue value) = 0;
    virtual void remove(std::string_view key) = 0;
    // Persists every change made so far; throws DefaultsError when it cannot.
    virtual void save() = 0;

    bool contains(std::string_view key) const { return object(key).has_value(); }
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<double> real(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<DefaultsValue::Data> data(std::string_view key) const;
    std::optional<DefaultsValue::Array> array(std::string_view key) const;
    std::optional<DefaultsValue::Dictionary> dictionary(std::string_view key) const;
};

} // namespace slatewick::platform
