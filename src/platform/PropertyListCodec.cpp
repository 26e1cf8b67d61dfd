#include "platform/PropertyListCodec.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace slatewick::platform {

namespace {

struct PlistDeleter {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Malloced = std::unique_ptr<T, FreeDeleter>;

std::optional<DefaultsValue> toValue(plist_t node, int depth, bool& complete) {
    if (depth > PropertyListCodec::maxDepth) {
        complete = false;
        return std::nullopt;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return DefaultsValue(value != 0);
    }
    case PLIST_UINT: {
        // Negative integers are kept as their two's complement.
        std::uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return DefaultsValue(static_cast<std::int64_t>(value));
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return DefaultsValue(value);
    }
    case PLIST_STRING: {
        // The pointer form: the copying getter asserts (aborts) on an embedded NUL.
        std::uint64_t length = 0;
        const char* text = plist_get_string_ptr(node, &length);
        return DefaultsValue(text != nullptr ? std::string(text, length) : std::string());
    }
    case PLIST_DATA: {
        char* raw = nullptr;
        std::uint64_t length = 0;
        plist_get_data_val(node, &raw, &length);
        const Malloced<char> bytes(raw);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(raw);
        return DefaultsValue(raw != nullptr ? DefaultsValue::Data(begin, begin + length)
                                            : DefaultsValue::Data{});
    }
    case PLIST_ARRAY: {
        DefaultsValue::Array array;
        const std::uint32_t size = plist_array_get_size(node);
        for (std::uint32_t i = 0; i < size; ++i) {
            if (auto item = toValue(plist_array_get_item(node, i), depth + 1, complete)) {
                array.push_back(std::move(*item));
            }
        }
        return DefaultsValue(std::move(array));
    }
    case PLIST_DICT: {
        DefaultsValue::Dictionary dictionary;
        plist_dict_iter iterator = nullptr;
        plist_dict_new_iter(node, &iterator);
        const Malloced<void> iteratorOwner(iterator);
        for (;;) {
            char* rawKey = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, iterator, &rawKey, &item);
            if (rawKey == nullptr) {
                break;
            }
            const Malloced<char> key(rawKey);
            if (item == nullptr) {
                complete = false;
                continue;
            }
            if (auto value = toValue(item, depth + 1, complete)) {
                dictionary.insert_or_assign(std::string(rawKey), std::move(*value));
            }
        }
        return DefaultsValue(std::move(dictionary));
    }
    default:
        complete = false;
        return std::nullopt;
    }
}

// An upper bound of the containers libplist would build from the text: every tag that opens
// a dictionary or an array, empty ones included, wherever it stands.
std::size_t countContainers(std::string_view text, std::size_t stopAbove) {
    std::size_t count = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos && count <= stopAbove;
         at = text.find('<', at + 1)) {
        const std::string_view rest = text.substr(at + 1);
        if (rest.starts_with("dict") || rest.starts_with("array")) {
            ++count;
        }
    }
    return count;
}

bool hasNul(std::string_view text) {
    return text.find('\0') != std::string_view::npos;
}

PlistPtr toNode(const DefaultsValue& value, int depth) {
    if (depth > PropertyListCodec::maxDepth) {
        throw std::invalid_argument("property list nested too deeply");
    }
    return std::visit(
        [depth](const auto& v) -> PlistPtr {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return PlistPtr(plist_new_bool(v ? 1 : 0));
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return PlistPtr(plist_new_uint(static_cast<std::uint64_t>(v)));
            } else if constexpr (std::is_same_v<T, double>) {
                return PlistPtr(plist_new_real(v));
            } else if constexpr (std::is_same_v<T, std::string>) {
                if (hasNul(v)) {
                    throw std::invalid_argument("property list strings cannot hold NUL");
                }
                return PlistPtr(plist_new_string(v.c_str()));
            } else if constexpr (std::is_same_v<T, DefaultsValue::Data>) {
                return PlistPtr(plist_new_data(reinterpret_cast<const char*>(v.data()), v.size()));
            } else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                PlistPtr array(plist_new_array());
                for (const auto& item : v) {
                    plist_array_append_item(array.get(), toNode(item, depth + 1).release());
                }
                return array;
            } else {
                PlistPtr dictionary(plist_new_dict());
                for (const auto& [key, item] : v) {
                    if (hasNul(key)) {
                        throw std::invalid_argument("property list keys cannot hold NUL");
                    }
                    plist_dict_set_item(dictionary.get(), key.c_str(),
                                        toNode(item, depth + 1).release());
                }
                return dictionary;
            }
        },
        value.storage());
}

} // namespace

std::optional<PropertyListCodec::Decoded> PropertyListCodec::decode(std::string_view bytes,
                                                                    std::size_t maxContainers) {
    if (bytes.empty() || bytes.size() > maxInputSize) {
        return std::nullopt;
    }
    // libplist aborts the process when it hands out a dictionary key holding a NUL, and offers
    // no way to read a key's length. A NUL byte is never legal in XML, so refusing it up front
    // keeps every key NUL-free; binary lists (which may carry such keys) are not read at all.
    if (bytes.find('\0') != std::string_view::npos ||
        plist_is_binary(bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 0 ||
        countContainers(bytes, maxContainers) > maxContainers) {
        return std::nullopt;
    }
    plist_t raw = nullptr;
    plist_from_xml(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    const PlistPtr root(raw);
    if (!root) {
        return std::nullopt;
    }
    Decoded decoded;
    auto value = toValue(root.get(), 0, decoded.complete);
    if (!value) {
        return std::nullopt;
    }
    decoded.value = std::move(*value);
    return decoded;
}

std::string PropertyListCodec::encodeXml(const DefaultsValue& value) {
    const PlistPtr root = toNode(value, 0);
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    const Malloced<char> owner(xml);
    if (xml == nullptr) {
        throw std::runtime_error("property list could not be written as XML");
    }
    return std::string(xml, length);
}

bool PropertyListCodec::isEncodable(const DefaultsValue& value, int depth) {
    if (depth > maxDepth) {
        return false;
    }
    return std::visit(
        [depth](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return !hasNul(v);
            } else if constexpr (std::is_same_v<T, DefaultsValue::Array>) {
                for (const auto& item : v) {
                    if (!isEncodable(item, depth + 1)) {
                        return false;
                    }
                }
                return true;
            } else if constexpr (std::is_same_v<T, DefaultsValue::Dictionary>) {
                for (const auto& [key, item] : v) {
                    if (hasNul(key) || !isEncodable(item, depth + 1)) {
                        return false;
                    }
                }
                return true;
            } else {
                return true;
            }
        },
        value.storage());
}

} // namespace slatewick::platform
