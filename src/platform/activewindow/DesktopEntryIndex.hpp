#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::platform {

// The installed applications' desktop files (applications/ below $XDG_DATA_HOME and each
// folder of $XDG_DATA_DIRS), to name the application that owns a window by its desktop file
// id. Read once, and again when one of the applications/ folders changed.
class DesktopEntryIndex {
public:
    struct Entry {
        // The desktop file id: the path below applications/ with '/' as '-', without
        // ".desktop" ("org.kde.krita", "kde-okular").
        std::string id;
        std::string name;
        std::string startupWMClass;
    };

    // The folders from the environment, in the order the desktop looks them up.
    static std::vector<std::filesystem::path> applicationFolders();

    explicit DesktopEntryIndex(std::vector<std::filesystem::path> folders = applicationFolders());

    // The entry for a window of this WM_CLASS: the one whose StartupWMClass equals the class or
    // the instance, else the one whose id does, else the one whose id's last dotted part does
    // (letter case ignored throughout; Hidden entries never match).
    std::optional<Entry> match(std::string_view wmInstance, std::string_view wmClass);

    // Reads the [Desktop Entry] group of one file; nothing when it has none or is hidden.
    static std::optional<Entry> parse(std::string_view text, std::string id);

private:
    void refreshIfChanged();

    std::vector<std::filesystem::path> folders_;
    std::vector<std::filesystem::file_time_type> stamps_;
    bool loaded_ = false;
    std::vector<Entry> entries_;
};

} // namespace slatewick::platform
