#pragma once

#include "platform/Log.hpp"
#include "platform/encode/CompressionSession.hpp"
#include "platform/encode/EncoderSelection.hpp"

#include <string>

namespace slatewick::platform::encode {

// Opens sessions on libavcodec, trying hardware encoders before software ones for each codec.
class LibavcodecSessionFactory final : public CompressionSessionFactory {
public:
    // Probes the machine: the encoders libavcodec was built with and the render nodes present.
    static EncoderAvailability probeMachine();

    explicit LibavcodecSessionFactory(EncoderAvailability machine = probeMachine());

    Opened open(const SessionConfig& config) override;

    const EncoderAvailability& machine() const { return machine_; }

private:
    EncoderAvailability machine_;
    std::string renderNode_;
    Log logger_{"com.tallowfen.slatewicknova.mac", "Encoder"};
};

} // namespace slatewick::platform::encode
