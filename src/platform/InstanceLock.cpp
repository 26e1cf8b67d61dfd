#include "platform/InstanceLock.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <string>

namespace slatewick::platform {

namespace {

// Another start asks the running instance to come forward with this signal. Not SIGUSR1:
// the web view's JavaScript engine takes that one for its collector.
constexpr int raiseSignal = SIGUSR2;

std::filesystem::path folderFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value == '/' ? std::filesystem::path(value)
                                             : std::filesystem::path();
}

pid_t readHolder(int fd) {
    char text[32] = {};
    const ssize_t length = ::pread(fd, text, sizeof text - 1, 0);
    pid_t pid = 0;
    if (length > 0) {
        std::from_chars(text, text + length, pid);
    }
    return pid > 0 ? pid : 0;
}

} // namespace

std::filesystem::path InstanceLock::standardPath(std::string_view applicationID) {
    const std::string name = std::string(applicationID) + ".lock";
    if (auto runtime = folderFromEnvironment("XDG_RUNTIME_DIR"); !runtime.empty()) {
        return runtime / name;
    }
    if (auto config = folderFromEnvironment("XDG_CONFIG_HOME"); !config.empty()) {
        return config / name;
    }
    if (auto home = folderFromEnvironment("HOME"); !home.empty()) {
        return home / ".config" / name;
    }
    return {};
}

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& path,
                                                    pid_t& holder) {
    holder = -1;
    if (path.empty()) {
        return nullptr;
    }
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        holder = errno == EWOULDBLOCK ? readHolder(fd) : -1;
        ::close(fd);
        return nullptr;
    }
    // The id an earlier instance left goes at once: a second start reading it meanwhile would
    // signal whatever process has that id now.
    const bool emptied = ::ftruncate(fd, 0) == 0;
    auto lock = std::unique_ptr<InstanceLock>(new InstanceLock(fd));
    // Listening before the id is written: the signal's default action would end this process.
    lock->listenForRaise();
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (!emptied || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
        // The lock holds without the id; a second start then only says it is running.
    }
    holder = 0;
    return lock;
}

bool InstanceLock::askToRaise(pid_t holder) {
    return holder > 0 && ::kill(holder, raiseSignal) == 0;
}

InstanceLock::InstanceLock(int fd) : fd_(fd) {}

InstanceLock::~InstanceLock() {
    if (signalSource_ != 0) {
        g_source_remove(signalSource_);
    }
    ::close(fd_);
}

void InstanceLock::onRaiseRequest(std::function<void()> raise) {
    raise_ = std::move(raise);
}

void InstanceLock::listenForRaise() {
    signalSource_ = g_unix_signal_add(
        raiseSignal,
        [](gpointer data) -> gboolean {
            auto* self = static_cast<InstanceLock*>(data);
            if (self->raise_) {
                try {
                    self->raise_();
                } catch (...) {
                    // A window that cannot come forward leaves the program as it was.
                }
            }
            return G_SOURCE_CONTINUE;
        },
        this);
}

} // namespace slatewick::platform
