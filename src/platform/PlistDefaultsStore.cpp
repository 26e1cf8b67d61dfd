#include "platform/PlistDefaultsStore.hpp"

#include "platform/PropertyListCodec.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <pwd.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace slatewick::platform {

namespace {

std::string errorText(int error) {
    return std::generic_category().message(error);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    // Closes now and reports the result, which for a written file can carry a late I/O error.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

constexpr int notARegularFile = -1;

// 0 on success, notARegularFile, else the errno value.
int readFile(const std::filesystem::path& path, std::string& out) {
    // Non-blocking, so that a FIFO or a device at the path cannot hold the start-up in open();
    // links are still followed, since users keep their dotfiles as links.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return errno;
    }
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) {
        return errno;
    }
    if (!S_ISREG(st.st_mode)) {
        return notARegularFile;
    }
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        if (n == 0) {
            return 0;
        }
        out.append(buffer.data(), static_cast<std::size_t>(n));
        if (out.size() > PropertyListCodec::maxInputSize) {
            return EFBIG;
        }
    }
}

int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Renames without replacing anything already there; 0 or the errno value.
int renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return errno;
    }
    // A file system without RENAME_NOREPLACE: check, then rename.
    if (::access(to.c_str(), F_OK) == 0) {
        return EEXIST;
    }
    return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

std::filesystem::path asideName(const std::filesystem::path& file, int attempt) {
    return attempt > 1 ? fmt::format("{}.damaged-{}", file.string(), attempt)
                       : fmt::format("{}.damaged", file.string());
}

constexpr int maxAsideAttempts = 100;

// Equal down to the bits of every number, so that writing back what is stored (a NaN included)
// is no change, while 0.0 over -0.0 still is one.
bool identical(const DefaultsValue& a, const DefaultsValue& b) {
    if (a.storage().index() != b.storage().index()) {
        return false;
    }
    if (const double* x = a.getIf<double>()) {
        return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*b.getIf<double>());
    }
    if (const auto* x = a.getIf<DefaultsValue::Array>()) {
        const auto& y = *b.getIf<DefaultsValue::Array>();
        return std::equal(x->begin(), x->end(), y.begin(), y.end(), identical);
    }
    if (const auto* x = a.getIf<DefaultsValue::Dictionary>()) {
        const auto& y = *b.getIf<DefaultsValue::Dictionary>();
        return std::equal(x->begin(), x->end(), y.begin(), y.end(),
                          [](const auto& l, const auto& r) {
                              return l.first == r.first && identical(l.second, r.second);
                          });
    }
    return a == b;
}

} // namespace

PlistDefaultsStore::PlistDefaultsStore(std::filesystem::path file)
    : PlistDefaultsStore(std::move(file), Hooks{}) {}

PlistDefaultsStore::PlistDefaultsStore(std::filesystem::path file, Hooks hooks)
    : file_(std::move(file)), hooks_(std::move(hooks)),
      log_("com.tallowfen.slatewicknova.mac", "Defaults") {
    load();
}

std::filesystem::path PlistDefaultsStore::standardPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return std::filesystem::path(config) / fileName;
    }
    std::string home;
    if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
        home = env;
    } else {
        std::vector<char> buffer(16384);
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    return std::filesystem::path(home) / ".config" / fileName;
}

void PlistDefaultsStore::load() {
    std::string bytes;
    const int readError = readFile(file_, bytes);
    if (readError == ENOENT) {
        return;
    }
    std::string problem;
    std::optional<PropertyListCodec::Decoded> decoded;
    if (readError == notARegularFile) {
        problem = "is not a regular file";
    } else if (readError != 0) {
        problem = "cannot be read (" + errorText(readError) + ")";
    } else if (bytes.empty()) {
        problem = "is empty";
    } else if (decoded = PropertyListCodec::decode(bytes); !decoded) {
        problem = "is not a property list";
    } else if (!decoded->value.is<DefaultsValue::Dictionary>()) {
        problem = "does not hold a dictionary";
    }

    if (problem.empty()) {
        domain_ = std::move(*decoded->value.getIf<DefaultsValue::Dictionary>());
        if (decoded->complete) {
            return;
        }
        // Some entries have no form here; keep the original so that saving loses nothing.
        for (int attempt = 1; attempt <= maxAsideAttempts; ++attempt) {
            const auto aside = asideName(file_, attempt);
            const FileDescriptor fd(
                ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (fd.get() < 0 && errno == EEXIST) {
                continue;
            }
            if (fd.get() >= 0 && writeAll(fd.get(), bytes) == 0 &&
                (!hooks_.durable || fsync(fd.get()) == 0)) {
                keptDamaged_ = aside;
                log_.error("Defaults file {} has entries that cannot be read; kept a copy at {}",
                           file_.string(), aside.string());
                return;
            }
            break;
        }
        mustNotReplace_ = true;
        log_.error("Defaults file {} has entries that cannot be read and no copy could be kept; "
                   "it will not be overwritten",
                   file_.string());
        return;
    }

    for (int attempt = 1; attempt <= maxAsideAttempts; ++attempt) {
        const auto aside = asideName(file_, attempt);
        const int error = renameNoReplace(file_, aside);
        if (error == EEXIST) {
            continue;
        }
        if (error == 0) {
            keptDamaged_ = aside;
            log_.error("Defaults file {} {}; moved it to {} and starting with empty defaults",
                       file_.string(), problem, aside.string());
            return;
        }
        break;
    }
    mustNotReplace_ = true;
    log_.error("Defaults file {} {} and could not be moved aside; starting with empty defaults "
               "and leaving the file as it is",
               file_.string(), problem);
}

std::optional<DefaultsValue> PlistDefaultsStore::object(std::string_view key) const {
    const std::lock_guard lock(mutex_);
    const auto it = domain_.find(key);
    if (it == domain_.end()) {
        return std::nullopt;
    }
    return it->second;
}

void PlistDefaultsStore::set(std::string_view key, DefaultsValue value) {
    if (key.find('\0') != std::string_view::npos || !PropertyListCodec::isEncodable(value, 1)) {
        throw std::invalid_argument("defaults value for key cannot be stored in a property list");
    }
    const std::lock_guard lock(mutex_);
    if (const auto it = domain_.find(key); it != domain_.end()) {
        if (identical(it->second, value)) {
            return;
        }
        it->second = std::move(value);
    } else {
        domain_.emplace(std::string(key), std::move(value));
    }
    ++version_;
}

void PlistDefaultsStore::remove(std::string_view key) {
    const std::lock_guard lock(mutex_);
    if (const auto it = domain_.find(key); it != domain_.end()) {
        domain_.erase(it);
        ++version_;
    }
}

void PlistDefaultsStore::save() {
    const std::lock_guard saving(saveMutex_);
    DefaultsValue snapshot;
    std::uint64_t version = 0;
    {
        const std::lock_guard lock(mutex_);
        if (mustNotReplace_) {
            throw DefaultsError("defaults not saved: " + file_.string() +
                                " could not be kept aside and would be lost");
        }
        if (version_ == savedVersion_) {
            return;
        }
        snapshot = DefaultsValue(domain_);
        version = version_;
    }
    std::string contents;
    try {
        contents = PropertyListCodec::encodeXml(snapshot);
    } catch (const std::exception& e) {
        throw DefaultsError(std::string("defaults not saved: ") + e.what());
    }
    write(contents);
    const std::lock_guard lock(mutex_);
    savedVersion_ = version;
}

void PlistDefaultsStore::write(const std::string& contents) {
    const std::filesystem::path folder =
        file_.has_parent_path() ? file_.parent_path() : std::filesystem::path(".");
    const auto fail = [&](std::string_view step, int error) {
        return DefaultsError(fmt::format("defaults not saved to {}: {} failed ({})", file_.string(),
                                         step, errorText(error)));
    };

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        throw fail("creating the folder", ec.value());
    }
    std::string name = (folder / fmt::format(".{}.XXXXXX", file_.filename().string())).string();
    FileDescriptor fd(mkostemp(name.data(), O_CLOEXEC));
    if (fd.get() < 0) {
        throw fail("creating a temporary file", errno);
    }
    const std::filesystem::path temporary = name;
    const auto abandon = [&](std::string_view step, int error) {
        ::unlink(temporary.c_str());
        return fail(step, error);
    };
    if (const int error = writeAll(fd.get(), contents); error != 0) {
        throw abandon("writing", error);
    }
    if (hooks_.durable && fsync(fd.get()) != 0) {
        throw abandon("syncing", errno);
    }
    if (fd.close() != 0) {
        throw abandon("closing", errno);
    }
    if (hooks_.beforeReplace) {
        try {
            hooks_.beforeReplace(temporary);
        } catch (const std::exception& e) {
            ::unlink(temporary.c_str());
            throw DefaultsError(std::string("defaults not saved: ") + e.what());
        }
    }
    if (std::rename(temporary.c_str(), file_.c_str()) != 0) {
        throw abandon("replacing the file", errno);
    }
    if (!hooks_.durable) {
        return;
    }
    // The rename itself becomes durable once the folder is synced.
    const FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) {
        fsync(dir.get());
    }
}

} // namespace slatewick::platform
