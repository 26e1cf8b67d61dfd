#pragma once

#include "protocol/json/JsonValue.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

namespace slatewick::core {

// The modifiers held with a key chord, as a set of bits. Any 32-bit value is a valid mask: bits
// outside the five members are kept as they are, so they survive a round trip through the iPad.
class ModifierMask {
public:
    constexpr ModifierMask() = default;
    constexpr explicit ModifierMask(std::uint32_t rawValue) : raw_(rawValue) {}
    constexpr ModifierMask(std::initializer_list<ModifierMask> members) {
        for (const auto member : members) {
            raw_ |= member.raw_;
        }
    }

    static constexpr ModifierMask command() { return ModifierMask(1); }
    static constexpr ModifierMask shift() { return ModifierMask(2); }
    static constexpr ModifierMask option() { return ModifierMask(4); }
    static constexpr ModifierMask control() { return ModifierMask(8); }
    // The Space bar held like a modifier (key code 49); not a system modifier flag.
    static constexpr ModifierMask space() { return ModifierMask(16); }

    constexpr std::uint32_t rawValue() const { return raw_; }
    constexpr bool isEmpty() const { return raw_ == 0; }

    constexpr ModifierMask unionWith(ModifierMask other) const {
        return ModifierMask(raw_ | other.raw_);
    }
    constexpr ModifierMask intersection(ModifierMask other) const {
        return ModifierMask(raw_ & other.raw_);
    }
    constexpr ModifierMask symmetricDifference(ModifierMask other) const {
        return ModifierMask(raw_ ^ other.raw_);
    }
    constexpr ModifierMask subtracting(ModifierMask other) const {
        return ModifierMask(raw_ & ~other.raw_);
    }

    constexpr bool contains(ModifierMask member) const {
        return (raw_ & member.raw_) == member.raw_;
    }
    constexpr bool isSubset(ModifierMask of) const { return (raw_ & ~of.raw_) == 0; }
    constexpr bool isSuperset(ModifierMask of) const { return of.isSubset(*this); }
    constexpr bool isDisjoint(ModifierMask with) const { return (raw_ & with.raw_) == 0; }

    // Returns whether the member was newly added.
    constexpr bool insert(ModifierMask member) {
        const bool added = !contains(member);
        raw_ |= member.raw_;
        return added;
    }
    // Returns the part of `member` that was present.
    constexpr ModifierMask remove(ModifierMask member) {
        const auto present = intersection(member);
        raw_ &= ~member.raw_;
        return present;
    }
    // Inserts `member`; returns the part of it that was already present.
    constexpr ModifierMask update(ModifierMask member) {
        const auto present = intersection(member);
        raw_ |= member.raw_;
        return present;
    }

    constexpr ModifierMask operator|(ModifierMask other) const { return unionWith(other); }
    constexpr ModifierMask operator&(ModifierMask other) const { return intersection(other); }
    constexpr ModifierMask operator^(ModifierMask other) const {
        return symmetricDifference(other);
    }
    constexpr ModifierMask operator-(ModifierMask other) const { return subtracting(other); }

    constexpr bool operator==(const ModifierMask&) const = default;

    // Glyphs of the members present, in the fixed order control, option, shift, command, space.
    std::string symbolString() const;

    nlohmann::json toJson() const;
    // Any integer 0 to 4294967295; fractions, other ranges and other types fail.
    static ModifierMask fromJson(const protocol::json::JsonValue& value);

private:
    std::uint32_t raw_ = 0;
};

} // namespace slatewick::core

template <> struct std::hash<slatewick::core::ModifierMask> {
    std::size_t operator()(slatewick::core::ModifierMask mask) const noexcept {
        return std::hash<std::uint32_t>{}(mask.rawValue());
    }
};
