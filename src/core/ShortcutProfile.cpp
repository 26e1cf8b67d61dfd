#include "core/ShortcutProfile.hpp"

#include "protocol/json/JsonWriter.hpp"

#include <utility>

namespace slatewick::core {

namespace {

constexpr ModifierMask none{};
constexpr ModifierMask cmd = ModifierMask::command();
constexpr ModifierMask shiftCmd{ModifierMask::command(), ModifierMask::shift()};
constexpr ModifierMask shift = ModifierMask::shift();

// Built once, on first use (thread-safe), and handed out as copies.
const std::vector<ShortcutProfile>& builtIns() {
    static const std::vector<ShortcutProfile> profiles{
        ShortcutProfile(
            "krita", "Krita", {"org.krita", "org.kde.krita", "krita"},
            {
                {"krita.undo", "Undo", "arrow.uturn.backward", 6, cmd},
                {"krita.redo", "Redo", "arrow.uturn.forward", 6, shiftCmd},
                {"krita.brush", "Brush", "paintbrush.pointed", 11, none},
                {"krita.eraser", "Eraser", "eraser", 14, none},
                {"krita.picker", "Picker", "eyedropper", 34, none},
                {"krita.sizeDown", "Size-", "minus.circle", 33, none},
                {"krita.sizeUp", "Size+", "plus.circle", 30, none},
                {"krita.mirror", "Mirror",
                 "arrow.left.and.right.righttriangle.left.righttriangle.right", 46, none},
                {"krita.save", "Save", "square.and.arrow.down", 1, cmd},
            },
            11, 14, 34),
        ShortcutProfile("blender", "Blender",
                        {"org.blenderfoundation.blender", "org.blender.Blender", "blender"},
                        {
                            {"blender.undo", "Undo", "arrow.uturn.backward", 6, cmd},
                            {"blender.redo", "Redo", "arrow.uturn.forward", 6, shiftCmd},
                            {"blender.grab", "Grab", "hand.draw", 5, none},
                            {"blender.radius", "Radius", "circle.dashed", 3, none},
                            {"blender.strength", "Strength", "dial.medium", 3, shift},
                            {"blender.mode", "Mode", "switch.2", 48, none},
                            {"blender.frame", "Frame", "scope", 47, none},
                            {"blender.hide", "Hide", "eye.slash", 4, none},
                            {"blender.save", "Save", "square.and.arrow.down", 1, cmd},
                        },
                        5, 4, std::nullopt),
        ShortcutProfile("photoshop", "Photoshop", {"com.adobe.Photoshop"},
                        {
                            {"ps.undo", "Undo", "arrow.uturn.backward", 6, cmd},
                            {"ps.redo", "Redo", "arrow.uturn.forward", 6, shiftCmd},
                            {"ps.brush", "Brush", "paintbrush.pointed", 11, none},
                            {"ps.eraser", "Eraser", "eraser", 14, none},
                            {"ps.picker", "Picker", "eyedropper", 34, none},
                            {"ps.sizeDown", "Size-", "minus.circle", 33, none},
                            {"ps.sizeUp", "Size+", "plus.circle", 30, none},
                            {"ps.fit", "Fit", "arrow.up.left.and.arrow.down.right", 29, cmd},
                            {"ps.save", "Save", "square.and.arrow.down", 1, cmd},
                        },
                        11, 14, 34),
        ShortcutProfile(
            "csp", "CSP", {"jp.co.celsys.CLIPSTUDIOPAINT"},
            {
                {"csp.undo", "Undo", "arrow.uturn.backward", 6, cmd},
                {"csp.redo", "Redo", "arrow.uturn.forward", 6, shiftCmd},
                {"csp.pen", "Pen", "pencil.tip", 35, none},
                {"csp.eraser", "Eraser", "eraser", 14, none},
                {"csp.picker", "Picker", "eyedropper", 34, none},
                {"csp.sizeDown", "Size-", "minus.circle", 33, none},
                {"csp.sizeUp", "Size+", "plus.circle", 30, none},
                {"csp.flip", "Flip", "arrow.left.and.right.righttriangle.left.righttriangle.right",
                 4, none},
                {"csp.save", "Save", "square.and.arrow.down", 1, cmd},
            },
            35, 14, 34),
        ShortcutProfile("general", "General", {},
                        {
                            {"gen.undo", "Undo", "arrow.uturn.backward", 6, cmd},
                            {"gen.redo", "Redo", "arrow.uturn.forward", 6, shiftCmd},
                            {"gen.copy", "Copy", "doc.on.doc", 8, cmd},
                            {"gen.paste", "Paste", "doc.on.clipboard", 9, cmd},
                            {"gen.save", "Save", "square.and.arrow.down", 1, cmd},
                            {"gen.zoomIn", "Zoom+", "plus.magnifyingglass", 24, cmd},
                            {"gen.zoomOut", "Zoom-", "minus.magnifyingglass", 27, cmd},
                            {"gen.delete", "Del", "delete.left", 51, none},
                            {"gen.esc", "Esc", "escape", 53, none},
                        },
                        11, 14, 34),
    };
    return profiles;
}

std::optional<std::uint16_t> optionalKeyCode(const protocol::json::JsonObject& object,
                                             std::string_view key) {
    const auto value = object.optional(key);
    if (!value) {
        return std::nullopt;
    }
    return value->asInteger<std::uint16_t>();
}

} // namespace

ShortcutProfile::ShortcutProfile(std::string id, std::string name,
                                 std::vector<std::string> bundleIDPatterns,
                                 std::vector<QuickKeyAction> quickKeys,
                                 std::optional<std::uint16_t> brushKeyCode,
                                 std::optional<std::uint16_t> eraserKeyCode,
                                 std::optional<std::uint16_t> eyedropperKeyCode,
                                 std::optional<EraserSwitchMode> eraserSwitchMode)
    : id(std::move(id)), name(std::move(name)), bundleIDPatterns(std::move(bundleIDPatterns)),
      quickKeys(std::move(quickKeys)), brushKeyCode(brushKeyCode), eraserKeyCode(eraserKeyCode),
      eyedropperKeyCode(eyedropperKeyCode),
      eraserSwitchMode(eraserSwitchMode
                           ? *eraserSwitchMode
                           : defaultEraserSwitchMode(this->id, brushKeyCode, eraserKeyCode)) {}

EraserSwitchMode
ShortcutProfile::defaultEraserSwitchMode(std::string_view id,
                                         std::optional<std::uint16_t> brushKeyCode,
                                         std::optional<std::uint16_t> eraserKeyCode) {
    if (id == "krita") {
        return EraserSwitchMode::singleKeyToggle(eraserKeyCode.value_or(14), ModifierMask());
    }
    return EraserSwitchMode::dualKeySwap(brushKeyCode.value_or(11), ModifierMask(),
                                         eraserKeyCode.value_or(14), ModifierMask());
}

ShortcutProfile ShortcutProfile::krita() {
    return builtIns()[0];
}
ShortcutProfile ShortcutProfile::blender() {
    return builtIns()[1];
}
ShortcutProfile ShortcutProfile::photoshop() {
    return builtIns()[2];
}
ShortcutProfile ShortcutProfile::csp() {
    return builtIns()[3];
}
ShortcutProfile ShortcutProfile::general() {
    return builtIns()[4];
}

std::vector<ShortcutProfile> ShortcutProfile::builtInProfiles() {
    return builtIns();
}

std::optional<ShortcutProfile> ShortcutProfile::builtInProfile(std::string_view id) {
    for (const auto& profile : builtIns()) {
        if (profile.id == id) {
            return profile;
        }
    }
    return std::nullopt;
}

nlohmann::json ShortcutProfile::toJson() const {
    auto quickKeysJson = nlohmann::json::array();
    for (const auto& quickKey : quickKeys) {
        quickKeysJson.push_back(quickKey.toJson());
    }
    nlohmann::json object{{"id", id},
                          {"name", name},
                          {"bundleIDPatterns", bundleIDPatterns},
                          {"quickKeys", std::move(quickKeysJson)},
                          {"eraserSwitchMode", eraserSwitchMode.toJson()}};
    protocol::json::setOptional(object, "brushKeyCode", brushKeyCode);
    protocol::json::setOptional(object, "eraserKeyCode", eraserKeyCode);
    protocol::json::setOptional(object, "eyedropperKeyCode", eyedropperKeyCode);
    return object;
}

ShortcutProfile ShortcutProfile::fromJson(const protocol::json::JsonValue& value) {
    const auto object = value.asObject();
    auto id = object.required("id").asString();
    auto name = object.required("name").asString();
    auto patterns =
        object.required("bundleIDPatterns").asArrayOf([](const protocol::json::JsonValue& element) {
            return element.asString();
        });
    auto quickKeys = object.required("quickKeys").asArrayOf(QuickKeyAction::fromJson);
    const auto brush = optionalKeyCode(object, "brushKeyCode");
    const auto eraser = optionalKeyCode(object, "eraserKeyCode");
    const auto eyedropper = optionalKeyCode(object, "eyedropperKeyCode");
    std::optional<EraserSwitchMode> mode;
    if (const auto modeValue = object.optional("eraserSwitchMode")) {
        mode = EraserSwitchMode::fromJson(*modeValue);
    }
    return ShortcutProfile(std::move(id), std::move(name), std::move(patterns),
                           std::move(quickKeys), brush, eraser, eyedropper, mode);
}

} // namespace slatewick::core
