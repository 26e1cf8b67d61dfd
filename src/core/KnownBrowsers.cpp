#include "core/KnownBrowsers.hpp"

#include "core/UnicodeText.hpp"

namespace slatewick::core {

namespace {

constexpr std::string_view prefixes[] = {
    "com.google.Chrome",
    "com.apple.Safari",
    "company.thebrowser.Browser",
    "com.microsoft.edgemac",
    "com.brave.Browser",
    "org.mozilla.firefox",
    "com.vivaldi.Vivaldi",
    "com.operasoftware.Opera",
    "com.kagi.kagimacOS",
    "company.thebrowser.dia",
    "org.chromium.Chromium",
    "org.mozilla.nightly",
    "app.zen-browser.zen",
    // The ids a Linux desktop reports: desktop-file ids and window classes of the distribution
    // packages, and the Flatpak ids the list above does not already cover.
    "firefox",
    "chromium",
    "google-chrome",
    "brave-browser",
    "microsoft-edge",
    "vivaldi",
    "opera",
    "librewolf",
    "io.gitlab.librewolf-community",
    "com.microsoft.Edge",
    "com.opera.Opera",
    "org.gnome.Epiphany",
    "epiphany",
};

} // namespace

std::span<const std::string_view> knownBrowserBundleIDPrefixes() {
    return prefixes;
}

bool isBrowser(std::string_view bundleID) {
    const auto lowered = unicode::lowercased(bundleID);
    if (lowered.empty()) {
        return false;
    }
    for (const auto prefix : prefixes) {
        if (unicode::hasCanonicalPrefix(lowered, unicode::lowercased(prefix))) {
            return true;
        }
    }
    return false;
}

} // namespace slatewick::core
