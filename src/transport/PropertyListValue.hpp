#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace slatewick::transport {

class PropertyListValue;

using PropertyListDictionary = std::map<std::string, PropertyListValue, std::less<>>;
using PropertyListArray = std::vector<PropertyListValue>;

struct PropertyListData {
    std::vector<std::uint8_t> bytes;
    bool operator==(const PropertyListData&) const = default;
};

struct PropertyListDate {
    double secondsSince2001 = 0;
    bool operator==(const PropertyListDate&) const = default;
};

// One value of a property list, as usbmuxd's XML bodies carry them.
class PropertyListValue {
public:
    using Storage = std::variant<std::string, std::int64_t, double, bool, PropertyListData,
                                 PropertyListDate, PropertyListArray, PropertyListDictionary>;

    PropertyListValue() : storage_(std::string()) {}
    PropertyListValue(std::string value) : storage_(std::move(value)) {}
    PropertyListValue(const char* value) : storage_(std::string(value)) {}
    PropertyListValue(std::int64_t value) : storage_(value) {}
    PropertyListValue(int value) : storage_(static_cast<std::int64_t>(value)) {}
    PropertyListValue(double value) : storage_(value) {}
    PropertyListValue(bool value) : storage_(value) {}
    PropertyListValue(PropertyListData value) : storage_(std::move(value)) {}
    PropertyListValue(PropertyListDate value) : storage_(value) {}
    PropertyListValue(PropertyListArray value) : storage_(std::move(value)) {}
    PropertyListValue(PropertyListDictionary value) : storage_(std::move(value)) {}

    const Storage& storage() const { return storage_; }

    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&storage_); }
    const double* real() const { return std::get_if<double>(&storage_); }
    const PropertyListDictionary* dictionary() const {
        return std::get_if<PropertyListDictionary>(&storage_);
    }
    const PropertyListArray* array() const { return std::get_if<PropertyListArray>(&storage_); }

    // An integer as it is; a finite real in range truncated toward zero; nothing otherwise.
    std::optional<std::int64_t> numberAsInteger() const;

    bool operator==(const PropertyListValue&) const = default;

private:
    Storage storage_;
};

} // namespace slatewick::transport
