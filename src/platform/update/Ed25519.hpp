#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace slatewick::platform::update {

inline constexpr std::size_t ed25519PublicKeySize = 32;
inline constexpr std::size_t ed25519SignatureSize = 64;

// Standard Base64 with padding; nothing is skipped, so a line break or a space fails.
std::optional<std::vector<std::uint8_t>> decodeBase64Exact(std::string_view text);

// Pure Ed25519 over the whole message (not the pre-hashed multi-part scheme, whose signatures
// differ). A key or signature of the wrong size fails.
bool verifyEd25519(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                   std::span<const std::uint8_t> publicKey);

// The same check over a file's exact bytes, read through a mapping so that a large archive is
// never copied. An empty or unreadable file fails.
bool verifyEd25519File(const std::filesystem::path& file, std::span<const std::uint8_t> signature,
                       std::span<const std::uint8_t> publicKey);

} // namespace slatewick::platform::update
