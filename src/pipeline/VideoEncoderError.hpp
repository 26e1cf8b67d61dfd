#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace slatewick::pipeline {

// A compression session could not be created, configured or prepared; 0 means creation
// reported success without a session.
class VideoEncoderError : public std::runtime_error {
public:
    explicit VideoEncoderError(std::int32_t status)
        : std::runtime_error("sessionCreationFailed(" + std::to_string(status) + ")"),
          status_(status) {}
    std::int32_t status() const { return status_; }

private:
    std::int32_t status_;
};

// The session was retired while it was being configured; nothing was installed.
class VideoEncoderCancelled : public std::runtime_error {
public:
    VideoEncoderCancelled() : std::runtime_error("video encoder configuration cancelled") {}
};

} // namespace slatewick::pipeline
