#include "platform/fake/MemoryDefaultsStore.hpp"

#include "platform/PropertyListCodec.hpp"

#include <stdexcept>

namespace slatewick::platform {

std::optional<DefaultsValue> MemoryDefaultsStore::object(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto it = domain_.find(key);
    if (it == domain_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void MemoryDefaultsStore::set(std::string_view key, DefaultsValue value) {
    // The same contract as the file store: nothing that could not be saved gets in.
    if (key.find('\0') != std::string_view::npos || !PropertyListCodec::isEncodable(value, 1)) {
        throw std::invalid_argument("defaults value for key cannot be stored in a property list");
    }
    const std::lock_guard lock(mutex_);
    domain_.insert_or_assign(std::string(key), std::move(value));
    ++setCount_;
}

void MemoryDefaultsStore::remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    if (const auto it = domain_.find(key); it != domain_.end()) {
        domain_.erase(it);
    }
}

void MemoryDefaultsStore::save() {
    const std::lock_guard lock(mutex_);
    ++saveCount_;
}

DefaultsValue::Dictionary MemoryDefaultsStore::snapshot() const {
    const std::lock_guard lock(mutex_);
    return domain_;
}

std::size_t MemoryDefaultsStore::setCount() const {
    const std::lock_guard lock(mutex_);
    return setCount_;
}

std::size_t MemoryDefaultsStore::saveCount() const {
    const std::lock_guard lock(mutex_);
    return saveCount_;
}

} // namespace slatewick::platform
