#include "protocol/MessageType.hpp"

namespace slatewick::protocol {

std::optional<MessageType> messageTypeFromCode(std::uint8_t code) noexcept {
    switch (static_cast<MessageType>(code)) {
    case MessageType::sessionStopped:
    case MessageType::hostStatus:
    case MessageType::sessionStandby:
    case MessageType::hostWillTerminate:
    case MessageType::deviceIdentity:
    case MessageType::videoFrame:
    case MessageType::requestKeyframe:
    case MessageType::pencilInput:
    case MessageType::pencilAction:
    case MessageType::viewportCommand:
    case MessageType::activeApp:
    case MessageType::settingsSync:
    case MessageType::workspaceConfigSync:
    case MessageType::shortcutCommand:
    case MessageType::textInput:
    case MessageType::canvasGesture:
    case MessageType::ping:
    case MessageType::pong:
        return static_cast<MessageType>(code);
    }
    return std::nullopt;
}

std::string_view messageTypeName(MessageType type) noexcept {
    switch (type) {
    case MessageType::sessionStopped:
        return "sessionStopped";
    case MessageType::hostStatus:
        return "hostStatus";
    case MessageType::sessionStandby:
        return "sessionStandby";
    case MessageType::hostWillTerminate:
        return "hostWillTerminate";
    case MessageType::deviceIdentity:
        return "deviceIdentity";
    case MessageType::videoFrame:
        return "videoFrame";
    case MessageType::requestKeyframe:
        return "requestKeyframe";
    case MessageType::pencilInput:
        return "pencilInput";
    case MessageType::pencilAction:
        return "pencilAction";
    case MessageType::viewportCommand:
        return "viewportCommand";
    case MessageType::activeApp:
        return "activeApp";
    case MessageType::settingsSync:
        return "settingsSync";
    case MessageType::workspaceConfigSync:
        return "workspaceConfigSync";
    case MessageType::shortcutCommand:
        return "shortcutCommand";
    case MessageType::textInput:
        return "textInput";
    case MessageType::canvasGesture:
        return "canvasGesture";
    case MessageType::ping:
        return "ping";
    case MessageType::pong:
        return "pong";
    }
    return "unknown";
}

} // namespace slatewick::protocol
