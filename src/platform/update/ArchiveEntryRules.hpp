#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace slatewick::platform::update {

struct ArchiveEntry {
    enum class Kind { file, directory, symbolicLink, other };

    std::string path;
    Kind kind = Kind::file;
    // Only for symbolic links.
    std::string linkTarget;
    // A hard link names another entry instead of holding data.
    bool isHardLink = false;
};

// Decides whether an archive may be unpacked into a fresh, empty folder without anything
// landing outside it. The unpacker's own safety flags do not look at where a symbolic link
// points, and a link whose target walks through another link can leave the folder even when
// every target looks harmless on its own, so the whole list is judged before anything is
// written:
// - every path is relative and has no ".." component;
// - only files, folders and symbolic links (no hard links, devices or pipes);
// - a link's target is relative, never climbs above the folder, and never passes through
//   another link of the archive;
// - no entry lies below a link (nothing is written through a link).
class ArchiveEntryRules {
public:
    // The path's components without "." and empty ones; nothing when the path is absolute,
    // empty or has a ".." component.
    static std::optional<std::vector<std::string>> components(std::string_view path);

    static bool admits(const std::vector<ArchiveEntry>& entries);
};

} // namespace slatewick::platform::update
