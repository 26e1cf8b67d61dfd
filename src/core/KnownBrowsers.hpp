#pragma once

#include <span>
#include <string>
#include <string_view>

namespace slatewick::core {

// Bundle-identifier prefixes of the web browsers whose window titles name the web application.
std::span<const std::string_view> knownBrowserBundleIDPrefixes();

// Whether the bundle identifier starts with a known browser prefix, ignoring letter case.
bool isBrowser(std::string_view bundleID);

} // namespace slatewick::core
