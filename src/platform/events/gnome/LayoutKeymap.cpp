#include "platform/events/gnome/LayoutKeymap.hpp"

#include <gio/gio.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace slatewick::platform::events::gnome {

namespace {

// ("xkb", "de+nodeadkeys") of org.gnome.desktop.input-sources, split at the '+'.
std::pair<std::string, std::string> desktopLayout() {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema =
        source != nullptr
            ? g_settings_schema_source_lookup(source, "org.gnome.desktop.input-sources", TRUE)
            : nullptr;
    if (schema == nullptr) {
        return {};
    }
    std::pair<std::string, std::string> result;
    if (g_settings_schema_has_key(schema, "sources") != FALSE) {
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        GVariant* sources = g_settings_get_value(settings, "sources");
        GVariantIter iter;
        g_variant_iter_init(&iter, sources);
        const gchar* type = nullptr;
        const gchar* id = nullptr;
        while (g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
            if (std::string(type) == "xkb") {
                const std::string full = id;
                const auto plus = full.find('+');
                result = {full.substr(0, plus),
                          plus == std::string::npos ? std::string() : full.substr(plus + 1)};
                break;
            }
        }
        g_variant_unref(sources);
        g_object_unref(settings);
    }
    g_settings_schema_unref(schema);
    return result;
}

} // namespace

LayoutKeymap LayoutKeymap::ofDesktop() {
    const auto [layout, variant] = desktopLayout();
    return LayoutKeymap(layout, variant);
}

LayoutKeymap::LayoutKeymap(const std::string& layout, const std::string& variant)
    : context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    if (context_ == nullptr) {
        throw std::runtime_error("Cannot load keyboard layouts");
    }
    xkb_rule_names names{};
    names.layout = layout.empty() ? nullptr : layout.c_str();
    names.variant = variant.empty() ? nullptr : variant.c_str();
    keymap_ = xkb_keymap_new_from_names(context_, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap_ == nullptr) {
        xkb_context_unref(context_);
        throw std::runtime_error("Cannot compile the keyboard layout " + layout);
    }
    const char* name = xkb_keymap_layout_get_name(keymap_, 0);
    name_ = name != nullptr ? name : (layout.empty() ? "default" : layout);
}

LayoutKeymap::~LayoutKeymap() {
    xkb_keymap_unref(keymap_);
    xkb_context_unref(context_);
}

LayoutKeymap::LayoutKeymap(LayoutKeymap&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)),
      keymap_(std::exchange(other.keymap_, nullptr)), name_(std::move(other.name_)) {}

bool LayoutKeymap::types(std::uint32_t keysym) const {
    // A level counts only when its modifiers can be pressed: Shift always, the third level
    // only when some key of the layout selects it (the plain US layout lists symbols there
    // that no key reaches).
    xkb_mod_mask_t pressable = 0;
    const auto add = [&](const char* name) {
        const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap_, name);
        if (index != XKB_MOD_INVALID) {
            pressable |= xkb_mod_mask_t{1} << index;
        }
    };
    add(XKB_MOD_NAME_SHIFT);
    if (findAtLevel(0xfe03 /* ISO_Level3_Shift */, 0, true)) {
        add("Mod5");
        add("LevelThree");
    }
    return findAtLevel(keysym, pressable, false);
}

bool LayoutKeymap::findAtLevel(std::uint32_t keysym, std::uint32_t pressable,
                               bool firstLevelOnly) const {
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap_);
    const xkb_keycode_t max = xkb_keymap_max_keycode(keymap_);
    for (xkb_keycode_t key = min; key <= max; ++key) {
        const xkb_level_index_t levels =
            firstLevelOnly ? 1 : xkb_keymap_num_levels_for_key(keymap_, key, 0);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(keymap_, key, 0, level, &syms);
            if (std::find(syms, syms + std::max(count, 0), keysym) == syms + std::max(count, 0)) {
                continue;
            }
            if (firstLevelOnly || level == 0) {
                return true;
            }
            xkb_mod_mask_t masks[8];
            const std::size_t n =
                xkb_keymap_key_get_mods_for_level(keymap_, key, 0, level, masks, 8);
            for (std::size_t i = 0; i < n; ++i) {
                if ((masks[i] & ~pressable) == 0) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::uint32_t keysymForCodePoint(char32_t codePoint) {
    return xkb_utf32_to_keysym(static_cast<std::uint32_t>(codePoint));
}

} // namespace slatewick::platform::events::gnome
