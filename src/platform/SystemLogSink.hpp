#pragma once

#include "platform/LogSink.hpp"

#include <mutex>
#include <string>

namespace slatewick::platform {

// The default log sink: one line per entry on stderr (time, level, subsystem/category, text)
// and, when journald listens on its native socket, a structured journal entry. When stderr
// itself already goes to the journal (JOURNAL_STREAM), the line is not written twice.
class SystemLogSink final : public LogSink {
public:
    static constexpr const char* defaultJournalSocket = "/run/systemd/journal/socket";

    explicit SystemLogSink(LogLevel minimum = LogLevel::info, int stderrFd = 2,
                           std::string journalSocket = defaultJournalSocket);
    ~SystemLogSink() override;
    SystemLogSink(const SystemLogSink&) = delete;
    SystemLogSink& operator=(const SystemLogSink&) = delete;

    bool accepts(LogLevel level) const override;
    void write(const LogRecord& record) noexcept override;

    // The stderr form of one entry, without the trailing newline.
    static std::string formatLine(const LogRecord& record);
    // The journald native-protocol datagram for one entry.
    static std::string journalDatagram(const LogRecord& record, std::string_view identifier);

private:
    bool sendToJournal(const LogRecord& record);
    void writeToStderr(const LogRecord& record);

    LogLevel minimum_;
    int stderrFd_;
    std::string journalSocket_;
    int journalFd_ = -1;
    bool stderrIsJournal_ = false;
    std::string identifier_;
    std::mutex stderrMutex_;
};

} // namespace slatewick::platform
