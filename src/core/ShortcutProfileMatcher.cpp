/*
 * Chooses one shortcut profile for an application by walking the list twice, first for equality
 * and then for prefixes. Within a pass the first match in list order wins, so the order of
 * profiles matters. A blank identifier or an empty list skips both passes and goes straight to the
 * general profile.
 */
#include "core/ShortcutProfileMatcher.hpp"

#include "core/UnicodeText.hpp"

namespace slatewick::core {

ShortcutProfile ShortcutProfileMatcher::match(std::string_view bundleIdentifier,
                                              std::span<const ShortcutProfile> profiles) {
    const auto key = unicode::lowercased(unicode::trimmingWhitespaceAndNewlines(bundleIdentifier));
    if (!key.empty() && !profiles.empty()) {
        for (const auto& profile : profiles) {
            for (const auto& pattern : profile.bundleIDPatterns) {
                if (unicode::canonicallyEqual(unicode::lowercased(pattern), key)) {
                    return profile;
                }
            }
        }
        for (const auto& profile : profiles) {
            for (const auto& pattern : profile.bundleIDPatterns) {
                // An empty pattern is a prefix of every key and would claim every application for
                // its profile.
                if (pattern.empty()) {
                    continue;
                }
                if (unicode::hasCanonicalPrefix(key, unicode::lowercased(pattern))) {
                    return profile;
                }
            }
        }
    }
    for (const auto& profile : profiles) {
        if (profile.id == "general") {
            return profile;
        }
    }
    return ShortcutProfile::general();
}

} // namespace slatewick::core
