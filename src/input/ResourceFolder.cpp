#include "input/ResourceFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

namespace slatewick::input {

namespace {

std::mutex overrideMutex;
std::optional<std::filesystem::path> overrideFolder;

bool holdsDesktopUI(const std::filesystem::path& folder) {
    std::error_code error;
    return std::filesystem::is_directory(folder / "DesktopUI", error);
}

bool isWithin(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto [end, unused] =
        std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
    return end == folder.end();
}

std::filesystem::path resolvedOrEmpty(const std::filesystem::path& path) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    return error ? std::filesystem::path() : resolved;
}

} // namespace

bool ResourceFolder::isTrusted(const std::filesystem::path& folder) {
    const auto resolved = resolvedOrEmpty(folder);
    if (resolved.empty()) {
        return false;
    }
    const uid_t self = ::geteuid();
    bool leaf = true;
    for (auto at = resolved;; at = at.parent_path()) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return false;
        }
        if (info.st_uid != 0 && info.st_uid != self) {
            return false;
        }
        const bool sharedWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        // In a sticky folder others may add entries but never rename or remove ours.
        if (sharedWrite && (leaf || (info.st_mode & S_ISVTX) == 0)) {
            return false;
        }
        leaf = false;
        if (at == at.parent_path()) {
            return true;
        }
    }
}

std::optional<std::filesystem::path>
ResourceFolder::findFor(const std::filesystem::path& executable, const Origin& origin) {
    const auto program = resolvedOrEmpty(executable);
    if (program.empty()) {
        return std::nullopt;
    }
    const auto folder = program.parent_path();
    std::vector<std::filesystem::path> candidates{
        folder / "resources", folder.parent_path() / "share" / "slatewick-nova"};
    if (!origin.buildTree.empty() && !origin.sourceTree.empty()) {
        if (const auto build = resolvedOrEmpty(origin.buildTree);
            !build.empty() && isWithin(program, build)) {
            candidates.push_back(origin.sourceTree / "resources");
        }
    }
    for (const auto& candidate : candidates) {
        if (holdsDesktopUI(candidate) && isTrusted(candidate) &&
            isTrusted(candidate / "DesktopUI")) {
            return resolvedOrEmpty(candidate);
        }
    }
    return std::nullopt;
}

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
    return findFor("/proc/self/exe",
                   {SLATEWICK_CONFIGURED_BUILD_TREE, SLATEWICK_CONFIGURED_SOURCE_TREE});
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
