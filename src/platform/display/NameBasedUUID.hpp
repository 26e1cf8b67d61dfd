#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace slatewick::platform::display {

using UUIDBytes = std::array<std::uint8_t, 16>;

// The namespace of every display UUID this host derives.
extern const UUIDBytes displayUUIDNamespace;

std::array<std::uint8_t, 20> sha1(std::span<const std::uint8_t> data);

// The name-based (version 5, SHA-1) UUID of name in the namespace.
UUIDBytes nameBasedUUID(const UUIDBytes& nameSpace, std::span<const std::uint8_t> name);
UUIDBytes nameBasedUUID(const UUIDBytes& nameSpace, std::string_view name);

// 8-4-4-4-12 upper-case hexadecimal digits.
std::string uuidText(const UUIDBytes& uuid);

} // namespace slatewick::platform::display
