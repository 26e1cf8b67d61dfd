/*
 * Takes two flock locks, installation root first and cache folder second, and hands them out as
 * one object. When the second is busy the first is released before the next try, so a waiting
 * process does not sleep on half the pair. The descriptors belong to the object, and closing them
 * ends the lock.
 */
#include "platform/update/InstallationLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace slatewick::platform::update {
namespace {

void closeIfOpen(int fd) {
    if (fd >= 0) {
        ::close(fd);
    }
}

// Only an interrupted call is repeated; a lock held elsewhere, like other errors, returns false at
// once.
bool lockNow(int fd) {
    int result = 0;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

} // namespace

std::optional<InstallationLock> InstallationLock::acquire(const std::filesystem::path& root,
                                                          const std::filesystem::path& cacheFolder,
                                                          std::chrono::milliseconds patience) {
    const auto open = [](const std::filesystem::path& folder) {
        return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    };
    const int rootFd = open(root);
    const int cacheFd = rootFd >= 0 ? open(cacheFolder) : -1;
    if (rootFd < 0 || cacheFd < 0) {
        closeIfOpen(rootFd);
        closeIfOpen(cacheFd);
        return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        if (lockNow(rootFd)) {
            if (lockNow(cacheFd)) {
                return InstallationLock(rootFd, cacheFd);
            }
            ::flock(rootFd, LOCK_UN);
        }
        // Checked after a try, so zero patience still makes one attempt; two seconds allow about
        // forty.
        if (std::chrono::steady_clock::now() >= deadline) {
            ::close(rootFd);
            ::close(cacheFd);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

InstallationLock::InstallationLock(InstallationLock&& other) noexcept
    : root_(other.root_), cache_(other.cache_) {
    // The moved-from object must close nothing, or moving the result into acquire's optional would
    // drop the locks.
    other.root_ = -1;
    other.cache_ = -1;
}

InstallationLock::~InstallationLock() {
    // Closing the descriptors releases the locks.
    closeIfOpen(root_);
    closeIfOpen(cache_);
}

} // namespace slatewick::platform::update
