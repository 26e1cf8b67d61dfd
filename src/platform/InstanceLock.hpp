#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

namespace slatewick::platform {

// One instance per user where the session bus cannot tell (no bus, or two instances on
// different buses): a file locked for the life of the process, holding its process id, so a
// second start finds the first instead of running on the same settings file. A lock dies with
// its process, so a crash never leaves a stale one behind.
class InstanceLock {
public:
    // $XDG_RUNTIME_DIR/<id>.lock, else the settings folder's ($XDG_CONFIG_HOME or ~/.config).
    static std::filesystem::path standardPath(std::string_view applicationID);

    // On the main loop's thread. Takes the lock, or answers nullptr with the holder's process id in
    // `holder` (0 when it is not known, or the file could not be opened at all: then `holder` is
    // -1).
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& path, pid_t& holder);

    // Asks the holder to bring its window forward (see onRaiseRequest).
    static bool askToRaise(pid_t holder);

    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // `raise` runs on the main loop each time another start asks; until this lock is released.
    // Asks before it is set are ignored.
    void onRaiseRequest(std::function<void()> raise);

private:
    explicit InstanceLock(int fd);
    void listenForRaise();

    int fd_;
    unsigned signalSource_ = 0;
    std::function<void()> raise_;
};

} // namespace slatewick::platform
