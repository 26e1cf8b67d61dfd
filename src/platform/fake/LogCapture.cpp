#include "platform/fake/LogCapture.hpp"

#include "platform/Log.hpp"

namespace slatewick::platform {

class LogCapture::Sink final : public LogSink {
public:
    bool accepts(LogLevel) const override { return true; }

    void write(const LogRecord& record) noexcept override {
        try {
            const std::lock_guard lock(mutex_);
            entries_.push_back(CapturedLog{record.level, std::string(record.subsystem),
                                           std::string(record.category),
                                           std::string(record.message)});
        } catch (...) {
        }
    }

    std::vector<CapturedLog> entries() const {
        const std::lock_guard lock(mutex_);
        return entries_;
    }

    void clear() {
        const std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<CapturedLog> entries_;
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(Log::setSink(sink_)) {}

LogCapture::~LogCapture() {
    Log::setSink(previous_);
}

std::vector<CapturedLog> LogCapture::entries() const {
    return sink_->entries();
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    for (auto& entry : sink_->entries()) {
        out.push_back(std::move(entry.message));
    }
    return out;
}

std::size_t LogCapture::count(std::string_view text) const {
    std::size_t n = 0;
    for (const auto& entry : sink_->entries()) {
        if (entry.message.find(text) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

void LogCapture::clear() {
    sink_->clear();
}

} // namespace slatewick::platform
