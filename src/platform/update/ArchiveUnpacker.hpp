#pragma once

#include <cstdint>
#include <filesystem>

namespace slatewick::platform::update {

enum class UnpackResult {
    ok,
    // A name, a link or an entry kind that could reach outside the folder (ArchiveEntryRules).
    unsafeEntry,
    // Not a tar archive (plain, gzip or zstd), damaged, too large unpacked, or a write failed.
    failed,
};

// Unpacks a verified release archive into a folder that must not exist yet. On any failure the
// folder is removed again, so nothing is left behind.
class ArchiveUnpacker {
public:
    // A release is far below this; the limit stops an archive that inflates without end.
    static constexpr std::uint64_t largestUnpackedSize = 4ULL * 1024 * 1024 * 1024;

    static UnpackResult unpack(const std::filesystem::path& archive,
                               const std::filesystem::path& destination);
};

} // namespace slatewick::platform::update
