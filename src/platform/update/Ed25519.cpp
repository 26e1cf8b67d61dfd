/*
 * Verifies Ed25519 signatures and decodes strict Base64 through libsodium. Calls into the library
 * wait for sodiumReady, and a library that failed to start looks like any other failure: no bytes,
 * or false. verifyEd25519File only maps the file and leaves the decision to verifyEd25519.
 */
#include "platform/update/Ed25519.hpp"

#include "platform/update/MappedFile.hpp"

#include <sodium.h>

#include <limits>
#include <stdexcept>

namespace slatewick::platform::update {
namespace {

bool sodiumReady() {
    // sodium_init is idempotent and thread-safe; a negative result means no usable randomness,
    // which verification does not need, but the library refuses to be used then.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64Exact(std::string_view text) {
    if (!sodiumReady() || text.empty()) {
        return std::nullopt;
    }
    // Room for three bytes per four characters, plus three for a remainder: 88 characters give 69
    // bytes, cut down to the 64 decoded ones below.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium reports success even when it stops at a foreign character,
    // so the end must also be compared with the end of the text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

bool verifyEd25519(std::span<const std::uint8_t> message, std::span<const std::uint8_t> signature,
                   std::span<const std::uint8_t> publicKey) {
    // The libsodium call takes no length for signature or key and reads the full sizes regardless,
    // so both are checked first.
    if (!sodiumReady() || signature.size() != crypto_sign_BYTES ||
        publicKey.size() != crypto_sign_PUBLICKEYBYTES) {
        return false;
    }
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(),
                                       publicKey.data()) == 0;
}

bool verifyEd25519File(const std::filesystem::path& file, std::span<const std::uint8_t> signature,
                       std::span<const std::uint8_t> publicKey) {
    const auto mapped = MappedFile::open(file);
    return mapped && !mapped->bytes().empty() &&
           verifyEd25519(mapped->bytes(), signature, publicKey);
}

static_assert(ed25519PublicKeySize == crypto_sign_PUBLICKEYBYTES);
static_assert(ed25519SignatureSize == crypto_sign_BYTES);

} // namespace slatewick::platform::update
