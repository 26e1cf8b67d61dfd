#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace slatewick::platform {

// One object of the defaults database: a boolean, integer, double, string, binary data, or an
// array or dictionary of these. The as* reads convert the way the database's typed reads do:
// numbers and numeric or "YES"/"true" strings convert, anything else reads as false or 0.
class DefaultsValue {
public:
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<DefaultsValue>;
    using Dictionary = std::map<std::string, DefaultsValue, std::less<>>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, Data, Array, Dictionary>;

    DefaultsValue() : storage_(false) {}
    DefaultsValue(bool value) : storage_(value) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) DefaultsValue(T value)
        : storage_(static_cast<std::int64_t>(value)) {}
    DefaultsValue(double value) : storage_(value) {}
    DefaultsValue(std::string value) : storage_(std::move(value)) {}
    DefaultsValue(std::string_view value) : storage_(std::string(value)) {}
    DefaultsValue(const char* value) : storage_(std::string(value)) {}
    DefaultsValue(Data value) : storage_(std::move(value)) {}
    DefaultsValue(Array value) : storage_(std::move(value)) {}
    DefaultsValue(Dictionary value) : storage_(std::move(value)) {}

    template <typename T> bool is() const { return std::holds_alternative<T>(storage_); }
    template <typename T> const T* getIf() const { return std::get_if<T>(&storage_); }
    const Storage& storage() const { return storage_; }

    bool asBool() const;
    std::int64_t asInteger() const;
    double asDouble() const;
    // Strings as stored, numbers in their decimal form; nothing for data and collections.
    std::optional<std::string> asString() const;

    bool operator==(const DefaultsValue& other) const { return storage_ == other.storage_; }

private:
    Storage storage_;
};

} // namespace slatewick::platform
