#pragma once

// The one error of the wire protocol. Thrown by the writer, reader, frame and message codecs;
// carries its case and the value that caused it. Two errors are equal when case and value
// (or text, for invalidPayload) are equal; what() is only a rendering for logs.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace slatewick::protocol {

class DisplayProtocolError : public std::exception {
public:
    enum class Case : std::uint8_t {
        invalidMagic,
        unsupportedVersion,
        unknownMessageType,
        payloadTooLarge,
        invalidPayload,
        truncatedFrame,
    };

    static DisplayProtocolError invalidMagic(std::uint32_t value);
    static DisplayProtocolError unsupportedVersion(std::uint8_t version);
    static DisplayProtocolError unknownMessageType(std::uint8_t code);
    // The count is carried clamped to 0..0xFFFFFFFF.
    static DisplayProtocolError payloadTooLarge(std::int64_t byteCount);
    static DisplayProtocolError invalidPayload(std::string text);
    static DisplayProtocolError truncatedFrame();

    Case errorCase() const noexcept { return case_; }
    // The carried number of invalidMagic, unsupportedVersion, unknownMessageType and
    // payloadTooLarge; 0 for the other cases.
    std::uint32_t value() const noexcept { return value_; }
    // The carried text of invalidPayload; empty for the other cases.
    std::string_view text() const noexcept { return text_ ? std::string_view(*text_) : ""; }

    const char* what() const noexcept override;

    friend bool operator==(const DisplayProtocolError& a, const DisplayProtocolError& b) noexcept;

private:
    DisplayProtocolError(Case c, std::uint32_t value, std::string text);

    Case case_;
    std::uint32_t value_;
    // Shared so that copying the exception never throws.
    std::shared_ptr<const std::string> text_;
    std::shared_ptr<const std::string> what_;
};

std::string_view caseName(DisplayProtocolError::Case c) noexcept;

} // namespace slatewick::protocol
