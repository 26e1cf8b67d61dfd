#include "platform/DefaultsStore.hpp"

namespace slatewick::platform {

namespace {

template <typename T> std::optional<T> exactly(std::optional<DefaultsValue> value) {
    if (!value) {
        return std::nullopt;
    }
    if (const auto* typed = value->getIf<T>()) {
        return *typed;
    }
    return std::nullopt;
}

} // namespace

std::optional<bool> DefaultsStore::boolean(std::string_view key) const {
    const auto value = object(key);
    return value ? std::optional(value->asBool()) : std::nullopt;
}

std::optional<std::int64_t> DefaultsStore::integer(std::string_view key) const {
    const auto value = object(key);
    return value ? std::optional(value->asInteger()) : std::nullopt;
}

std::optional<double> DefaultsStore::real(std::string_view key) const {
    const auto value = object(key);
    return value ? std::optional(value->asDouble()) : std::nullopt;
}

std::optional<std::string> DefaultsStore::string(std::string_view key) const {
    const auto value = object(key);
    return value ? value->asString() : std::nullopt;
}

std::optional<DefaultsValue::Data> DefaultsStore::data(std::string_view key) const {
    return exactly<DefaultsValue::Data>(object(key));
}

std::optional<DefaultsValue::Array> DefaultsStore::array(std::string_view key) const {
    return exactly<DefaultsValue::Array>(object(key));
}

std::optional<DefaultsValue::Dictionary> DefaultsStore::dictionary(std::string_view key) const {
    return exactly<DefaultsValue::Dictionary>(object(key));
}

} // namespace slatewick::platform
