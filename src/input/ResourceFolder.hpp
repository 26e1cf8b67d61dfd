#pragma once

#include <filesystem>
#include <optional>

namespace slatewick::input {

// Where the application's resources (the folder holding DesktopUI/) live: an override set by
// tests, else the SLATEWICK_RESOURCE_DIR environment variable, else found from the executable:
// resources/ beside it, the share/slatewick-nova/ folder of its prefix (bin/..), or, for a
// program that runs from the build tree it was built in, the resources/ of the source tree it
// was built from. A folder found that way is used only when nobody else can write to it (or
// replace it): the page it serves talks to the host.
class ResourceFolder {
public:
    static std::optional<std::filesystem::path> locate();
    static std::optional<std::filesystem::path> desktopUI();

    // Affects later look-ups only; the pencil catalogue is read once, at its first use.
    static void setOverride(std::optional<std::filesystem::path> folder);

    struct Origin {
        // The build tree and the source tree it was configured from; empty for none.
        std::filesystem::path buildTree;
        std::filesystem::path sourceTree;
    };
    // The search for an executable at `executable`, with the trees this program was built
    // from as `origin` (the look-up above uses the running program and its own build).
    static std::optional<std::filesystem::path> findFor(const std::filesystem::path& executable,
                                                        const Origin& origin);
    // Whether `folder` and every folder above it belong to root or this user and cannot be
    // written by others (a folder above may be shared when it is sticky, as /tmp is).
    static bool isTrusted(const std::filesystem::path& folder);
};

} // namespace slatewick::input
