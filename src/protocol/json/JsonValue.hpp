#pragma once

#include "protocol/json/JsonDecodeError.hpp"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::protocol::json {

using Json = nlohmann::json;

class JsonObject;
struct TaggedUnionCase;

// A node of a parsed document with its coding path ("profiles[2].keyCode"), so that every
// decoding error names where it happened. Made from a document the caller keeps, it borrows it
// (the document must outlive the value); made from a temporary (`JsonValue(parseJson(text))`),
// it takes the document over and shares it with every value read from it.
class JsonValue {
public:
    explicit JsonValue(const Json& node, std::string path = {});
    explicit JsonValue(Json&& document, std::string path = {});
    // A const temporary can be neither borrowed safely nor moved from.
    JsonValue(const Json&&, std::string = {}) = delete;

    const Json& node() const noexcept { return *node_; }
    const std::string& path() const noexcept { return path_; }
    bool isNull() const noexcept { return node_->is_null(); }

    std::string asString() const;
    bool asBool() const;
    double asDouble() const;
    // Fails for a number outside the float range rather than rounding it to an infinity.
    float asFloat() const;

    // Integers reject fractions and values outside T's range; 5.0 is accepted as 5.
    template <std::integral T> T asInteger() const {
        if constexpr (std::is_same_v<T, bool>) {
            static_assert(!std::is_same_v<T, bool>, "use asBool");
        } else if constexpr (std::is_signed_v<T>) {
            return static_cast<T>(
                signedInRange(std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
        } else {
            return static_cast<T>(unsignedUpTo(std::numeric_limits<T>::max()));
        }
    }

    JsonObject asObject() const;
    std::vector<JsonValue> asArray() const;

    template <class Decode> auto asArrayOf(Decode&& decode) const {
        std::vector<decltype(decode(std::declval<const JsonValue&>()))> result;
        const auto elements = asArray();
        result.reserve(elements.size());
        for (const auto& element : elements) {
            result.push_back(decode(element));
        }
        return result;
    }

    // A tagged union: an object whose keys naming a case must be exactly one (others are
    // ignored), holding an object. Fails with "Invalid number of keys found, expected one."
    TaggedUnionCase asTaggedUnion(std::span<const std::string_view> caseNames) const;
    TaggedUnionCase asTaggedUnion(std::initializer_list<std::string_view> caseNames) const;

    // An enumeration written as its integer raw value: the number must be one of the cases.
    // `fromRaw` maps a raw value to an optional case.
    template <std::integral Raw, class FromRaw>
    auto asRawValueCase(FromRaw&& fromRaw, std::string_view typeName) const {
        const auto raw = asInteger<Raw>();
        auto decoded = fromRaw(raw);
        if (!decoded) {
            invalidRawValue(typeName, std::to_string(raw));
        }
        return *decoded;
    }

    // An enumeration written as its string raw value (exact, letter case included).
    template <class FromRaw>
    auto asStringValueCase(FromRaw&& fromRaw, std::string_view typeName) const {
        const auto raw = asString();
        auto decoded = fromRaw(std::string_view(raw));
        if (!decoded) {
            invalidRawValue(typeName, raw);
        }
        return *decoded;
    }

    // A string that must be one of `names` exactly (letter case included); returns its index.
    std::size_t asStringCase(std::span<const std::string_view> names) const;
    std::size_t asStringCase(std::initializer_list<std::string_view> names) const {
        return asStringCase(std::span(names.begin(), names.size()));
    }

    [[noreturn]] void fail(JsonDecodeError::Kind kind, const std::string& description) const;

private:
    std::int64_t signedInRange(std::int64_t min, std::int64_t max) const;
    std::uint64_t unsignedUpTo(std::uint64_t max) const;
    [[noreturn]] void typeMismatch(std::string_view expected) const;
    [[noreturn]] void invalidRawValue(std::string_view typeName, const std::string& raw) const;

    friend class JsonObject;
    JsonValue(std::shared_ptr<const Json> document, const Json& node, std::string path);

    // Set only when this value keeps its document alive; null when it borrows it.
    std::shared_ptr<const Json> document_;
    const Json* node_;
    std::string path_;
};

// A JSON object of a document, borrowed or shared like the JsonValue it came from. Keys it is
// not asked about are ignored.
class JsonObject {
public:
    // `node` must be an object (JsonValue::asObject checks it).
    JsonObject(const Json& node, std::string path);
    JsonObject(Json&&, std::string) = delete;
    JsonObject(const Json&&, std::string) = delete;

    const std::string& path() const noexcept { return path_; }

    // Absent fails with keyNotFound, null with valueNotFound.
    JsonValue required(std::string_view key) const;
    // Absent or null gives no value.
    std::optional<JsonValue> optional(std::string_view key) const;

private:
    std::string childPath(std::string_view key) const;

    friend class JsonValue;
    JsonObject(std::shared_ptr<const Json> document, const Json& node, std::string path);

    std::shared_ptr<const Json> document_;
    const Json* node_;
    std::string path_;
};

struct TaggedUnionCase {
    std::size_t index; // position of the case in the list of names given
    JsonObject fields;
};

inline TaggedUnionCase
JsonValue::asTaggedUnion(std::initializer_list<std::string_view> caseNames) const {
    return asTaggedUnion(std::span(caseNames.begin(), caseNames.size()));
}

} // namespace slatewick::protocol::json
