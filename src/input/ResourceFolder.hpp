#pragma once

#include <filesystem>
#include <optional>

namespace slatewick::input {

// Where the application's resources (the folder holding DesktopUI/) live: an override set by
// tests, else the SLATEWICK_RESOURCE_DIR environment variable, else found relative to the
// executable (an installed share/slatewick-nova/ beside bin/, or resources/ in a folder above
// a build tree's bin/).
class ResourceFolder {
public:
    static std::optional<std::filesystem::path> locate();
    static std::optional<std::filesystem::path> desktopUI();

    // Affects later look-ups only; the pencil catalogue is read once, at its first use.
    static void setOverride(std::optional<std::filesystem::path> folder);
};

} // namespace slatewick::input
