#pragma once

namespace slatewick::shell::update {

// Facts fixed when the program is built (see src/shell/update/CMakeLists.txt).
struct BuildInformation {
    const char* shortVersion;
    const char* build;
    // Only the maker's release builds are official; any other build never updates itself,
    // since nothing vouches for the program that would do the updating.
    bool official;
};

extern const BuildInformation buildInformation;

} // namespace slatewick::shell::update
