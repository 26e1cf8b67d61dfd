#pragma once

#include "platform/DefaultsStore.hpp"

#include <cstddef>
#include <mutex>

namespace slatewick::platform {

// A DefaultsStore kept in memory only, with the file store's rules for what may be stored;
// save just counts calls.
class MemoryDefaultsStore final : public DefaultsStore {
public:
    MemoryDefaultsStore() = default;
    explicit MemoryDefaultsStore(DefaultsValue::Dictionary initial) : domain_(std::move(initial)) {}

    std::optional<DefaultsValue> object(std::string_view key) const override;
    void set(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;
    void save() override;

    DefaultsValue::Dictionary snapshot() const;
    std::size_t setCount() const;
    std::size_t saveCount() const;

private:
    mutable std::mutex mutex_;
    DefaultsValue::Dictionary domain_;
    std::size_t setCount_ = 0;
    std::size_t saveCount_ = 0;
};

} // namespace slatewick::platform
