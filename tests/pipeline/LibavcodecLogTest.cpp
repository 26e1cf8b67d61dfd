#include "platform/encode/libavcodec/LibavcodecLog.hpp"
#include "platform/fake/LogCapture.hpp"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <algorithm>

namespace slatewick::platform::encode {
namespace {

bool has(const std::vector<CapturedLog>& entries, LogLevel level, std::string_view text) {
    return std::ranges::any_of(entries, [&](const CapturedLog& e) {
        return e.level == level && e.category == "Encoder" &&
               e.message.find(text) != std::string::npos;
    });
}

TEST(LibavcodecLogTest, LibavcodecLinesReachOurLogAtTheirLevel) {
    LogCapture capture;
    routeLibavcodecLog();
    av_log(nullptr, AV_LOG_ERROR, "broken frame %d\n", 7);
    av_log(nullptr, AV_LOG_WARNING, "one message ");
    av_log(nullptr, AV_LOG_WARNING, "in two pieces\n");
    av_log(nullptr, AV_LOG_PANIC, "gave up\n");
    av_log(nullptr, AV_LOG_TRACE, "every bit\n");

    // What the encoder library itself says when it cannot open.
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    ASSERT_NE(codec, nullptr) << "libx264 is missing (the install step provides it)";
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 60};
    EXPECT_LT(avcodec_open2(context, codec, nullptr), 0);
    avcodec_free_context(&context);

    const auto entries = capture.entries();
    EXPECT_TRUE(has(entries, LogLevel::error, "broken frame 7"))
        << ::testing::PrintToString(capture.messages());
    EXPECT_TRUE(has(entries, LogLevel::notice, "one message in two pieces"));
    EXPECT_TRUE(has(entries, LogLevel::fault, "gave up"));
    EXPECT_FALSE(has(entries, LogLevel::debug, "every bit"));
    EXPECT_TRUE(std::ranges::any_of(entries, [](const CapturedLog& e) {
        return e.level == LogLevel::error && e.message.find("libx264 @") != std::string::npos;
    })) << ::testing::PrintToString(capture.messages());
    for (const auto& e : entries) {
        EXPECT_FALSE(e.message.ends_with('\n')) << e.message;
    }
}

} // namespace
} // namespace slatewick::platform::encode
