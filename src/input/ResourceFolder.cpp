#include "input/ResourceFolder.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

namespace slatewick::input {

namespace {

std::mutex overrideMutex;
std::optional<std::filesystem::path> overrideFolder;

constexpr int kMaxLevelsAboveExecutable = 5;

bool holdsDesktopUI(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder / "DesktopUI", error);
}

std::optional<std::filesystem::path> besideExecutable() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return std::nullopt;
    }
    auto folder = executable.parent_path();
    if (const auto installed = folder.parent_path() / "share" / "slatewick-nova";
        holdsDesktopUI(installed)) {
        return installed;
    }
    for (int level = 0; level <= kMaxLevelsAboveExecutable && !folder.empty(); ++level) {
        if (const auto candidate = folder / "resources"; holdsDesktopUI(candidate)) {
            return candidate;
        }
        if (folder == folder.parent_path()) {
            break;
        }
        folder = folder.parent_path();
    }
    return std::nullopt;
}

} // namespace

std::optional<std::filesystem::path> ResourceFolder::locate() {
    {
        std::lock_guard lock(overrideMutex);
        if (overrideFolder) {
            return overrideFolder;
        }
    }
    if (const char* fromEnvironment = std::getenv("SLATEWICK_RESOURCE_DIR");
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return std::filesystem::path(fromEnvironment);
    }
    return besideExecutable();
}

std::optional<std::filesystem::path> ResourceFolder::desktopUI() {
    if (auto folder = locate()) {
        return *folder / "DesktopUI";
    }
    return std::nullopt;
}

void ResourceFolder::setOverride(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(overrideMutex);
    overrideFolder = std::move(folder);
}

} // namespace slatewick::input
