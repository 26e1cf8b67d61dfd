#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace slatewick::platform::update {

// The folders of an installed program, all under one root:
//
//   <root>/slatewick-nova          the launcher: the stable path autostart and menus start
//   <root>/1.3.0-43/bin/slatewick-host
//   <root>/current -> 1.3.0-43     the version that runs
//   <root>/previous -> 1.2.0-42    kept until the new version has started once
//   <root>/pending                 names the new version until it reports a good start
//
// Every switch of `current` is one rename of a fresh link over the old one, so a crash leaves
// either the old or the new version in place, never a missing link.
class InstallationLayout {
public:
    static constexpr const char* programPath = "bin/slatewick-host";
    static constexpr const char* launcherName = "slatewick-nova";

    explicit InstallationLayout(std::filesystem::path root);

    // The layout the running program belongs to: its executable is <root>/<version>/bin/... and
    // <root>/current exists. Nothing for a program run from a build tree.
    static std::optional<InstallationLayout> ofExecutable(const std::filesystem::path& executable);

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path versionFolder(const std::string& name) const { return root_ / name; }
    // Where an archive is unpacked before it becomes a version folder.
    std::filesystem::path stagingFolder(const std::string& name) const;
    // What the name of a staging folder starts with, before the version folder's name.
    static constexpr std::string_view stagingPrefix = ".incoming-";
    // The program, reached through `current`.
    std::filesystem::path currentProgram() const;

    // What a relaunch starts: the launcher when the installation has one, so that the first
    // start of a new version is watched; the current program otherwise.
    std::filesystem::path startPath() const;

    std::optional<std::string> currentVersion() const;
    std::optional<std::string> previousVersion() const;
    std::optional<std::string> pendingVersion() const;

    // Makes the version folder current, keeping the old one as previous and naming the new one
    // pending. False (and nothing switched) when a step fails.
    bool activate(const std::string& name);
    // The new version started well: the previous version and the marker go.
    void confirmStart();
    // The pending version did not start: previous becomes current again and the failed folder
    // goes. False when there is nothing to go back to.
    bool rollBack();

private:
    bool pointLink(const char* linkName, const std::string& target) const;
    std::optional<std::string> linkTarget(const char* linkName) const;

    std::filesystem::path root_;
};

} // namespace slatewick::platform::update
