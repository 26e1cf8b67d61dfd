/*
 * Builds the workspace document and turns it into JSON text and back. Outgoing, syncPacket wraps
 * the text that encode makes from toJson; incoming, decode parses the text and fromJson lays the
 * keys it finds over a copy of the default document. The constructor and fromJson both set the
 * host name through setHostName, so it has the same normalised form whichever way it came in.
 */
#include "core/WorkspaceConfig.hpp"

#include "core/UnicodeText.hpp"
#include "protocol/json/JsonParser.hpp"
#include "protocol/json/JsonWriter.hpp"

#include <utility>

namespace slatewick::core {

namespace {

// Counted in grapheme clusters, so the UTF-8 text can be far longer than 64 bytes.
constexpr std::size_t maxHostNameCharacters = 64;

// Built on the first call, which C++ makes safe across threads, and then kept for the life of the
// program. Callers get a const reference and must copy it before changing anything.
const WorkspaceConfig& sharedDefault() {
    static const WorkspaceConfig config(
        ShortcutProfile::builtInProfiles(),
        MagicGestureConfig{MagicGestureBinding::undo(), MagicGestureBinding::redo(), true,
                           FingerHoldAction::holdModifier(ModifierMask::option()),
                           FingerHoldAction::holdModifier(ModifierMask::shift())},
        PencilProAction::toggleEraserBrush(), PencilProAction::toggleSidebar(),
        SidebarButtonStyle::iconOnly, SidebarVisibilityConfig{true, true, true, true},
        SidebarDockSide::left, false);
    return config;
}

} // namespace

WorkspaceConfig::WorkspaceConfig(std::vector<ShortcutProfile> profiles,
                                 MagicGestureConfig magicGestures, PencilProAction pencilDoubleTap,
                                 PencilProAction pencilSqueeze,
                                 SidebarButtonStyle sidebarButtonStyle,
                                 SidebarVisibilityConfig sidebarVisibility,
                                 SidebarDockSide sidebarDockSide, bool showPerformanceOverlay,
                                 std::optional<std::string> hostName)
    : profiles(std::move(profiles)), magicGestures(std::move(magicGestures)),
      pencilDoubleTap(std::move(pencilDoubleTap)), pencilSqueeze(std::move(pencilSqueeze)),
      sidebarButtonStyle(sidebarButtonStyle), sidebarVisibility(sidebarVisibility),
      sidebarDockSide(sidebarDockSide), showPerformanceOverlay(showPerformanceOverlay) {
    // Goes through the setter because hostName_ must never hold raw text. In this body the other
    // names mean the parameters, several of them already moved from, and not the members.
    setHostName(hostName);
}

void WorkspaceConfig::setHostName(std::optional<std::string_view> hostName) {
    hostName_ = normalizedHostName(hostName);
}

std::optional<std::string>
WorkspaceConfig::normalizedHostName(std::optional<std::string_view> name) {
    if (!name) {
        return std::nullopt;
    }
    // Control characters go first because they can shield white space from the trim: a newline
    // followed by " Studio" would otherwise keep its leading space. Trimming before the cut stops
    // leading spaces from using up the 64 characters.
    auto cleaned = unicode::trimmingWhitespace(unicode::removingControlAndNewlines(*name));
    // The cut can expose a new trailing space: 63 letters, a space and another word are cut just
    // after the space, and the second trim leaves the 63 letters.
    cleaned =
        unicode::trimmingWhitespace(unicode::prefixOfGraphemes(cleaned, maxHostNameCharacters));
    if (cleaned.empty()) {
        return std::nullopt;
    }
    return cleaned;
}

nlohmann::json WorkspaceConfig::toJson() const {
    auto profilesJson = nlohmann::json::array();
    for (const auto& profile : profiles) {
        profilesJson.push_back(profile.toJson());
    }
    // The calls for the two sidebar enums need the core:: prefix, since a plain toJson in here
    // would find the member function and not the free ones. These key names are the ones fromJson
    // looks up, so both must change together.
    nlohmann::json object{{"profiles", std::move(profilesJson)},
                          {"magicGestures", magicGestures.toJson()},
                          {"pencilDoubleTap", pencilDoubleTap.toJson()},
                          {"pencilSqueeze", pencilSqueeze.toJson()},
                          {"sidebarButtonStyle", core::toJson(sidebarButtonStyle)},
                          {"sidebarVisibility", sidebarVisibility.toJson()},
                          {"sidebarDockSide", core::toJson(sidebarDockSide)},
                          {"showPerformanceOverlay", showPerformanceOverlay}};
    protocol::json::setOptional(object, "hostName", hostName_);
    return object;
}

WorkspaceConfig WorkspaceConfig::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    // Plain auto makes a copy, so the assignments below leave the shared default untouched.
    auto config = sharedDefault();

    const auto hostName = object.optional("hostName");
    // The type is tested before the string is read, so a number here clears the name without
    // rejecting the document. The setter runs in every case and copies the text, so the temporary
    // string need not outlive the call.
    config.setHostName(hostName && hostName->node().is_string()
                           ? std::optional<std::string>(hostName->asString())
                           : std::nullopt);
    // A list that is present replaces the built-in profiles as a whole; the two are not merged.
    if (const auto present = object.optional("profiles")) {
        config.profiles = present->asArrayOf(ShortcutProfile::fromJson);
    }
    if (const auto present = object.optional("magicGestures")) {
        config.magicGestures = MagicGestureConfig::fromJson(*present);
    }
    if (const auto present = object.optional("pencilDoubleTap")) {
        config.pencilDoubleTap = PencilProAction::fromJson(*present);
    }
    if (const auto present = object.optional("pencilSqueeze")) {
        config.pencilSqueeze = PencilProAction::fromJson(*present);
    }
    if (const auto present = object.optional("sidebarButtonStyle")) {
        config.sidebarButtonStyle = sidebarButtonStyleFromJson(*present);
    }
    // Flags missing inside a present object are filled in by SidebarVisibilityConfig::fromJson,
    // not from this copy of the default; both give true.
    if (const auto present = object.optional("sidebarVisibility")) {
        config.sidebarVisibility = SidebarVisibilityConfig::fromJson(*present);
    }
    if (const auto present = object.optional("sidebarDockSide")) {
        config.sidebarDockSide = sidebarDockSideFromJson(*present);
    }
    if (const auto present = object.optional("showPerformanceOverlay")) {
        config.showPerformanceOverlay = present->asBool();
    }
    return config;
}

std::string WorkspaceConfig::encode() const {
    return protocol::json::serializeJson(toJson());
}

protocol::WorkspaceConfigSyncPacket WorkspaceConfig::syncPacket() const {
    return protocol::WorkspaceConfigSyncPacket{encode()};
}

WorkspaceConfig WorkspaceConfig::decode(std::string_view text,
                                        const protocol::json::JsonLimits& limits) {
    // The limits apply to parsing only; fromJson works on the finished tree, which this local
    // keeps alive until the conversion is done.
    const auto document = protocol::json::parseJson(text, limits);
    return fromJson(protocol::json::JsonValue(document));
}

WorkspaceConfig defaultWorkspaceConfig() {
    return sharedDefault();
}

} // namespace slatewick::core
