#include "protocol/DisplayProtocolError.hpp"

#include <fmt/format.h>

namespace slatewick::protocol {

DisplayProtocolError::DisplayProtocolError(Case c, std::uint32_t value, std::string text)
    : case_(c), value_(value) {
    std::string rendered;
    switch (c) {
    case Case::invalidMagic:
        rendered = fmt::format("invalidMagic(0x{:08X})", value);
        break;
    case Case::invalidPayload:
        rendered = fmt::format("invalidPayload(\"{}\")", text);
        break;
    case Case::truncatedFrame:
        rendered = "truncatedFrame";
        break;
    default:
        rendered = fmt::format("{}({})", caseName(c), value);
        break;
    }
    if (c == Case::invalidPayload) {
        text_ = std::make_shared<const std::string>(std::move(text));
    }
    what_ = std::make_shared<const std::string>(std::move(rendered));
}

DisplayProtocolError DisplayProtocolError::invalidMagic(std::uint32_t value) {
    return {Case::invalidMagic, value, {}};
}

DisplayProtocolError DisplayProtocolError::unsupportedVersion(std::uint8_t version) {
    return {Case::unsupportedVersion, version, {}};
}

DisplayProtocolError DisplayProtocolError::unknownMessageType(std::uint8_t code) {
    return {Case::unknownMessageType, code, {}};
}

DisplayProtocolError DisplayProtocolError::payloadTooLarge(std::int64_t byteCount) {
    constexpr std::int64_t maxCarried = 0xFFFFFFFF;
    const std::int64_t clamped =
        byteCount < 0 ? 0 : (byteCount > maxCarried ? maxCarried : byteCount);
    return {Case::payloadTooLarge, static_cast<std::uint32_t>(clamped), {}};
}

DisplayProtocolError DisplayProtocolError::invalidPayload(std::string text) {
    return {Case::invalidPayload, 0, std::move(text)};
}

DisplayProtocolError DisplayProtocolError::truncatedFrame() {
    return {Case::truncatedFrame, 0, {}};
}

const char* DisplayProtocolError::what() const noexcept {
    return what_ ? what_->c_str() : "DisplayProtocolError";
}

bool operator==(const DisplayProtocolError& a, const DisplayProtocolError& b) noexcept {
    return a.case_ == b.case_ && a.value_ == b.value_ && a.text() == b.text();
}

std::string_view caseName(DisplayProtocolError::Case c) noexcept {
    switch (c) {
    case DisplayProtocolError::Case::invalidMagic:
        return "invalidMagic";
    case DisplayProtocolError::Case::unsupportedVersion:
        return "unsupportedVersion";
    case DisplayProtocolError::Case::unknownMessageType:
        return "unknownMessageType";
    case DisplayProtocolError::Case::payloadTooLarge:
        return "payloadTooLarge";
    case DisplayProtocolError::Case::invalidPayload:
        return "invalidPayload";
    case DisplayProtocolError::Case::truncatedFrame:
        return "truncatedFrame";
    }
    return "unknown";
}

} // namespace slatewick::protocol
