#pragma once

#include "platform/update/InstallationLayout.hpp"

#include <filesystem>

namespace slatewick::platform::update {

// Clears what an install that was killed part way left behind: downloads in the cache
// (download-XXXXXX), staging folders (.incoming-<version>-<build>), the links and marker being
// written (previous.new, current.new, pending.new), a pending marker that names a version that
// is not current, and version folders that neither current nor previous names. Only those
// names are touched, links are removed as links and never followed, and nothing happens while
// another process holds the installation lock (it may be installing). While the current
// version is still on trial (pending names it), previous and its folder stay for the launcher.
class InterruptedInstallSweep {
public:
    static void run(const InstallationLayout& layout, const std::filesystem::path& cacheFolder);

    // A folder name of an installed version: <major>.<minor>.<patch>-<build>.
    static bool isVersionFolderName(const std::string& name);
};

} // namespace slatewick::platform::update
