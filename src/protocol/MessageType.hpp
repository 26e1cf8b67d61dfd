#pragma once

// The message type code carried in byte 5 of every frame header.

#include <cstdint>
#include <optional>
#include <string_view>

namespace slatewick::protocol {

enum class MessageType : std::uint8_t {
    sessionStopped = 0x03,
    hostStatus = 0x04,
    sessionStandby = 0x05,
    hostWillTerminate = 0x06,
    deviceIdentity = 0x07,
    videoFrame = 0x10,
    requestKeyframe = 0x14,
    pencilInput = 0x20,
    pencilAction = 0x21,
    viewportCommand = 0x30,
    activeApp = 0x32,
    settingsSync = 0x33,
    workspaceConfigSync = 0x34,
    shortcutCommand = 0x35,
    textInput = 0x36,
    canvasGesture = 0x37,
    ping = 0x40,
    pong = 0x41,
};

// No value for a byte that is not one of the codes above.
std::optional<MessageType> messageTypeFromCode(std::uint8_t code) noexcept;

constexpr std::uint8_t code(MessageType type) noexcept {
    return static_cast<std::uint8_t>(type);
}

std::string_view messageTypeName(MessageType type) noexcept;

} // namespace slatewick::protocol
