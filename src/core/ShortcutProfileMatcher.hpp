#pragma once

#include "core/ShortcutProfile.hpp"

#include <span>
#include <string_view>

namespace slatewick::core {

struct ShortcutProfileMatcher {
    ShortcutProfileMatcher() = delete;

    // The profile for an application: an exact pattern match anywhere in the list wins over a
    // prefix match; then the list's "general" profile; then the built-in general profile.
    // Patterns are lower-cased but not trimmed; the bundle identifier is trimmed and lower-cased.
    static ShortcutProfile match(std::string_view bundleIdentifier,
                                 std::span<const ShortcutProfile> profiles);
};

} // namespace slatewick::core
