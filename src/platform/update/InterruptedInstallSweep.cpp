/*
 * Deletes what interrupted installs left, matching names against fixed patterns, first in the
 * cache folder and then in the installation root. Both passes run under the installation lock and
 * list a folder before removing anything from it. Failed removals are ignored, so such an entry
 * waits for a later run. The links and the marker, read at the start of the root pass, decide
 * which versions stay.
 */
#include "platform/update/InterruptedInstallSweep.hpp"

#include "platform/update/InstallationLock.hpp"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

namespace slatewick::platform::update {
namespace {

namespace fs = std::filesystem;

// The empty text is refused, which is what turns down names with a missing part, such as "1..3-4".
bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names mkostemp makes of "download-XXXXXX".
bool isDownloadName(std::string_view name) {
    constexpr std::string_view prefix = "download-";
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) {
        return false;
    }
    return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

// The link itself is examined, so a symlink to a folder is reported as a symlink and not as a
// directory.
fs::file_type typeOf(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type();
}

// remove_all never follows a link: a link is removed, not what it leads to.
void removeEntry(const fs::path& path) {
    std::error_code error;
    fs::remove_all(path, error);
}

// Names are collected first because removing entries during a directory walk leaves it unspecified
// what the walk still returns. A read error ends the list early and keeps the names found so far.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

void sweepCache(const fs::path& cacheFolder) {
    for (const auto& name : namesIn(cacheFolder)) {
        const auto path = cacheFolder / name;
        const auto type = typeOf(path);
        if (isDownloadName(name) &&
            (type == fs::file_type::regular || type == fs::file_type::symlink)) {
            removeEntry(path);
        }
    }
}

void sweepRoot(const InstallationLayout& layout) {
    const auto& root = layout.root();
    const auto current = layout.currentVersion();
    const auto pending = layout.pendingVersion();
    const bool onTrial = pending && pending == current;
    const auto previous = layout.previousVersion();
    if (!onTrial && typeOf(root / "pending") != fs::file_type::not_found) {
        removeEntry(root / "pending");
    }
    for (const auto& name : namesIn(root)) {
        const auto path = root / name;
        const auto type = typeOf(path);
        // These names are written as links or plain files, so a directory of the same name is not
        // a leftover of a switch and stays.
        if (name == "previous.new" || name == "current.new" || name == "pending.new") {
            if (type != fs::file_type::directory) {
                removeEntry(path);
            }
        } else if (name.starts_with(InstallationLayout::stagingPrefix) &&
                   InterruptedInstallSweep::isVersionFolderName(
                       name.substr(InstallationLayout::stagingPrefix.size()))) {
            // The rest of the name must be a version too: ".incoming-1.3.0-43" goes,
            // ".incoming-old" stays.
            removeEntry(path);
        } else if (type == fs::file_type::directory &&
                   InterruptedInstallSweep::isVersionFolderName(name) && name != current &&
                   name != previous) {
            // An empty optional differs from every name, so without a readable previous link all
            // version folders but the current one go.
            removeEntry(path);
        }
    }
}

} // namespace

bool InterruptedInstallSweep::isVersionFolderName(const std::string& name) {
    const auto dash = name.find('-');
    if (dash == std::string::npos || !isDigits(std::string_view(name).substr(dash + 1))) {
        return false;
    }
    const std::string_view version = std::string_view(name).substr(0, dash);
    const auto first = version.find('.');
    const auto second = first == std::string_view::npos ? first : version.find('.', first + 1);
    return second != std::string_view::npos && isDigits(version.substr(0, first)) &&
           isDigits(version.substr(first + 1, second - first - 1)) &&
           isDigits(version.substr(second + 1));
}

void InterruptedInstallSweep::run(const InstallationLayout& layout, const fs::path& cacheFolder) {
    // Without a version to keep, nothing here can tell what is left over.
    if (!layout.currentVersion()) {
        return;
    }
    std::error_code error;
    // The lock is taken on the folder itself, so the cache folder has to exist before acquire
    // opens it.
    fs::create_directories(cacheFolder, error);
    const auto lock =
        InstallationLock::acquire(layout.root(), cacheFolder, std::chrono::milliseconds(0));
    // Zero patience makes the sweep give way to a running install. Once taken, the lock is held
    // until this method returns, across both passes.
    if (!lock) {
        return;
    }
    sweepCache(cacheFolder);
    sweepRoot(layout);
}

} // namespace slatewick::platform::update
