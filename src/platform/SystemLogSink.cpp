#include "platform/SystemLogSink.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace slatewick::platform {

namespace {

int journalPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return 7;
    case LogLevel::info:
        return 6;
    case LogLevel::notice:
        return 5;
    case LogLevel::error:
        return 3;
    case LogLevel::fault:
        return 2;
    }
    return 6;
}

// Fields with a newline need the length-prefixed form of the native protocol.
void appendField(std::string& out, std::string_view name, std::string_view value) {
    if (value.find('\n') == std::string_view::npos) {
        out.append(name).append("=").append(value).append("\n");
        return;
    }
    out.append(name).append("\n");
    std::uint64_t size = value.size();
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((size >> (8 * i)) & 0xff));
    }
    out.append(value).append("\n");
}

bool stderrGoesToJournal(int fd) {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) {
        return false;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return false;
    }
    return fmt::format("{}:{}", st.st_dev, st.st_ino) == stream;
}

} // namespace

SystemLogSink::SystemLogSink(LogLevel minimum, int stderrFd, std::string journalSocket)
    : minimum_(minimum), stderrFd_(stderrFd), journalSocket_(std::move(journalSocket)),
      identifier_(program_invocation_short_name) {
    if (!journalSocket_.empty() && journalSocket_.size() < sizeof(sockaddr_un::sun_path) &&
        access(journalSocket_.c_str(), F_OK) == 0) {
        journalFd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    stderrIsJournal_ = journalFd_ >= 0 && stderrGoesToJournal(stderrFd_);
}

SystemLogSink::~SystemLogSink() {
    if (journalFd_ >= 0) {
        close(journalFd_);
    }
}

bool SystemLogSink::accepts(LogLevel level) const {
    return level >= minimum_;
}

void SystemLogSink::write(const LogRecord& record) noexcept {
    try {
        const bool journaled = sendToJournal(record);
        if (!(journaled && stderrIsJournal_)) {
            writeToStderr(record);
        }
    } catch (...) {
        // Nowhere left to report a failure of the log itself.
    }
}

std::string SystemLogSink::formatLine(const LogRecord& record) {
    const auto since = record.time.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(since - seconds);
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    return fmt::format("{}.{:03} {:<6} {}/{}: {}", stamp, millis.count(),
                       logLevelName(record.level), record.subsystem, record.category,
                       record.message);
}

std::string SystemLogSink::journalDatagram(const LogRecord& record, std::string_view identifier) {
    std::string out;
    out.reserve(record.message.size() + 128);
    appendField(out, "PRIORITY", fmt::format("{}", journalPriority(record.level)));
    appendField(out, "SYSLOG_IDENTIFIER", identifier);
    appendField(out, "LOG_SUBSYSTEM", record.subsystem);
    appendField(out, "LOG_CATEGORY", record.category);
    appendField(out, "MESSAGE", record.message);
    return out;
}

bool SystemLogSink::sendToJournal(const LogRecord& record) {
    if (journalFd_ < 0) {
        return false;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, journalSocket_.data(), journalSocket_.size());
    const std::string datagram = journalDatagram(record, identifier_);
    ssize_t sent;
    do {
        sent = sendto(journalFd_, datagram.data(), datagram.size(), MSG_NOSIGNAL,
                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(datagram.size());
}

void SystemLogSink::writeToStderr(const LogRecord& record) {
    std::string line = formatLine(record);
    line.push_back('\n');
    const std::lock_guard lock(stderrMutex_);
    std::string_view rest = line;
    while (!rest.empty()) {
        const ssize_t n = ::write(stderrFd_, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace slatewick::platform
