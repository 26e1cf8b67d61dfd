/*
 * Keeps an installation's state entirely in the file system: two symlinks and a marker file below
 * one root, read afresh by each query, so the object holds nothing but the root path. Activation
 * records the old version, writes the marker and switches the current link, in that order;
 * confirming or rolling back later ends the trial. Names read from the links or the marker must
 * pass one plain-name check before they are joined to the root and used.
 */
#include "platform/update/InstallationLayout.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <system_error>

namespace slatewick::platform::update {
namespace {

constexpr const char* currentLink = "current";
constexpr const char* previousLink = "previous";
constexpr const char* pendingMarker = "pending";

// Accepts one path component: "1.3.0-43" passes, while "a/b", ".." and ".incoming-1.3.0-43" do
// not. Callers pass folders built from these names to remove_all, where an empty name would mean
// the root itself.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.front() != '.';
}

// The content is written and synced under a second name and then renamed over the target, so a
// reader sees the old text or the whole new one. A short write counts as failure; the .new file
// then stays until the next call truncates it.
bool writeFileAtomically(const std::filesystem::path& file, const std::string& content) {
    const auto temporary = file.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool written =
        ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
        ::fsync(fd) == 0;
    ::close(fd);
    return written && std::rename(temporary.c_str(), file.c_str()) == 0;
}

} // namespace

InstallationLayout::InstallationLayout(std::filesystem::path root) : root_(std::move(root)) {}

// For /opt/app/1.3.0-43/bin/prog the three parent steps give /opt/app. A short relative path such
// as bin/prog runs out of parents and gives an empty root, which is refused.
std::optional<InstallationLayout>
InstallationLayout::ofExecutable(const std::filesystem::path& executable) {
    // <root>/<version>/bin/<program>
    const auto root = executable.parent_path().parent_path().parent_path();
    std::error_code error;
    if (root.empty() || !std::filesystem::is_symlink(root / currentLink, error)) {
        return std::nullopt;
    }
    return InstallationLayout(root);
}

std::filesystem::path InstallationLayout::stagingFolder(const std::string& name) const {
    return root_ / (std::string(stagingPrefix) + name);
}

std::filesystem::path InstallationLayout::currentProgram() const {
    return root_ / currentLink / programPath;
}

std::filesystem::path InstallationLayout::startPath() const {
    const auto launcher = root_ / launcherName;
    return ::access(launcher.c_str(), X_OK) == 0 ? launcher : currentProgram();
}

std::optional<std::string> InstallationLayout::linkTarget(const char* linkName) const {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(root_ / linkName, error);
    // read_symlink gives the stored text without resolving it, so a link holding an absolute path
    // contains a slash and counts as no version.
    if (error || !isPlainName(target.string())) {
        return std::nullopt;
    }
    return target.string();
}

std::optional<std::string> InstallationLayout::currentVersion() const {
    return linkTarget(currentLink);
}

std::optional<std::string> InstallationLayout::previousVersion() const {
    return linkTarget(previousLink);
}

std::optional<std::string> InstallationLayout::pendingVersion() const {
    std::ifstream file(root_ / pendingMarker);
    std::string name;
    if (!file || !std::getline(file, name) || !isPlainName(name)) {
        return std::nullopt;
    }
    return name;
}

bool InstallationLayout::pointLink(const char* linkName, const std::string& target) const {
    const auto link = root_ / linkName;
    const auto temporary = root_ / (std::string(linkName) + ".new");
    std::error_code error;
    // symlink fails on an existing name, so a link left by an interrupted switch has to go first.
    std::filesystem::remove(temporary, error);
    return ::symlink(target.c_str(), temporary.c_str()) == 0 &&
           std::rename(temporary.c_str(), link.c_str()) == 0;
}

bool InstallationLayout::activate(const std::string& name) {
    std::error_code error;
    if (!isPlainName(name) || !std::filesystem::is_directory(versionFolder(name), error)) {
        return false;
    }
    const auto running = currentVersion();
    // Activating the version that already runs leaves previous alone; pointing it at the same
    // folder would lose the way back.
    if (running && *running != name && !pointLink(previousLink, *running)) {
        return false;
    }
    // The marker goes first: a crash between the two steps leaves a marker that names a
    // version that is not current, which the launcher ignores.
    return writeFileAtomically(root_ / pendingMarker, name + "\n") && pointLink(currentLink, name);
}

void InstallationLayout::confirmStart() {
    const auto pending = pendingVersion();
    const auto running = currentVersion();
    if (!pending || pending != running) {
        return;
    }
    std::error_code error;
    // If both links name one folder, it is the running version and must stay.
    if (const auto previous = previousVersion(); previous && previous != running) {
        std::filesystem::remove_all(versionFolder(*previous), error);
    }
    std::filesystem::remove(root_ / previousLink, error);
    // The marker goes last: an interruption before this line leaves the trial open, and the next
    // call repeats the cleanup.
    std::filesystem::remove(root_ / pendingMarker, error);
}

bool InstallationLayout::rollBack() {
    const auto previous = previousVersion();
    // Read before the rename below, after which current already names the restored version.
    const auto failed = currentVersion();
    std::error_code error;
    if (!previous || !std::filesystem::is_directory(versionFolder(*previous), error)) {
        return false;
    }
    // Renaming previous over current switches back and uses up the link in one step, so a second
    // call finds no previous and returns false.
    const auto link = root_ / previousLink;
    if (std::rename(link.c_str(), (root_ / currentLink).c_str()) != 0) {
        return false;
    }
    std::filesystem::remove(root_ / pendingMarker, error);
    if (failed && failed != previous) {
        std::filesystem::remove_all(versionFolder(*failed), error);
    }
    return true;
}

} // namespace slatewick::platform::update
