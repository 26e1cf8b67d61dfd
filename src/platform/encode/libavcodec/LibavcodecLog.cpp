/*
 * Sends libavcodec's messages to the encoder log. routeLibavcodecLog sets the threshold and
 * installs forward, which filters each message, joins its pieces per thread and writes whole
 * entries.
 */
#include "platform/encode/libavcodec/LibavcodecLog.hpp"

#include "platform/NeverDestroyed.hpp"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <string>

namespace slatewick::platform::encode {

const Log& encoderLog() {
    static const NeverDestroyed<Log> log("com.tallowfen.slatewicknova.mac", "Encoder");
    return *log;
}

namespace {

// Lower numbers are more severe, so the tests go from worst to mildest and the first match wins.
LogLevel levelOf(int avLevel) {
    if (avLevel <= AV_LOG_FATAL) {
        return LogLevel::fault;
    }
    if (avLevel <= AV_LOG_ERROR) {
        return LogLevel::error;
    }
    if (avLevel <= AV_LOG_WARNING) {
        return LogLevel::notice;
    }
    if (avLevel <= AV_LOG_INFO) {
        return LogLevel::info;
    }
    return LogLevel::debug;
}

// Runs on whichever thread libavcodec logs from (encoder threads included). A message may come
// in pieces without a line end; the pieces of one thread are joined into one entry.
void forward(void* context, int avLevel, const char* format, va_list arguments) {
    // A custom callback receives messages of any level, so the threshold has to be applied here.
    if (avLevel > av_log_get_level()) {
        return;
    }
    const auto level = levelOf(avLevel);
    const auto& log = encoderLog();
    if (!log.enabled(level)) {
        return;
    }
    thread_local std::string pending;
    // Remembers between calls whether the next piece begins a line and needs a prefix.
    thread_local int printPrefix = 1;
    char line[1024];
    va_list copy;
    va_copy(copy, arguments);
    av_log_format_line2(context, avLevel, format, copy, line, sizeof line, &printPrefix);
    va_end(copy);
    pending += line;
    if (pending.empty() || pending.back() != '\n') {
        // Text without a line end is written out once it reaches 4096 bytes, which bounds the
        // buffer.
        if (pending.size() < 4096) {
            return;
        }
    }
    while (!pending.empty() && (pending.back() == '\n' || pending.back() == '\r')) {
        pending.pop_back();
    }
    if (!pending.empty()) {
        log.write(level, pending);
    }
    pending.clear();
}

} // namespace

void routeLibavcodecLog() {
    // Read once: enabling debug later does not raise the level until this runs again.
    av_log_set_level(encoderLog().enabled(LogLevel::debug) ? AV_LOG_VERBOSE : AV_LOG_ERROR);
    av_log_set_callback(&forward);
}

} // namespace slatewick::platform::encode
