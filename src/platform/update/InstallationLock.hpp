#pragma once

#include <chrono>
#include <filesystem>
#include <optional>

namespace slatewick::platform::update {

// An exclusive lock on the installation folder and the download cache together, so that two
// sessions of the same user never install at once, nor clear what the other is installing.
// Held with flock on the folders themselves: it goes with the process, however it ends.
class InstallationLock {
public:
    // Nothing when either folder cannot be opened or the lock is still held elsewhere after
    // `patience` (zero: a single try).
    static std::optional<InstallationLock> acquire(const std::filesystem::path& root,
                                                   const std::filesystem::path& cacheFolder,
                                                   std::chrono::milliseconds patience);

    ~InstallationLock();
    InstallationLock(InstallationLock&& other) noexcept;
    InstallationLock& operator=(InstallationLock&&) = delete;
    InstallationLock(const InstallationLock&) = delete;
    InstallationLock& operator=(const InstallationLock&) = delete;

private:
    InstallationLock(int root, int cache) : root_(root), cache_(cache) {}

    int root_;
    int cache_;
};

} // namespace slatewick::platform::update
