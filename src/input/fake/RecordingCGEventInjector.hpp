#pragma once

#include "input/CGEventInjector.hpp"
#include "platform/events/fake/RecordingEventPoster.hpp"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace slatewick::input {

// Records what it was asked to post instead of posting it.
class RecordingCGEventInjector final : public CGEventInjector {
public:
    struct Posted {
        protocol::PencilInputPacket packet;
        core::DisplayPoint point;
        core::DisplayRect bounds;
    };

    // Called with each sample as it is posted; lets a benchmark stamp the moment.
    std::function<void(const protocol::PencilInputPacket&)> onPost;
    std::vector<Posted> posted;
    int resetCount = 0;
    ModifierFlagsProvider modifierFlagsProvider;

    // The base posts nothing: every call it would post from is overridden.
    RecordingCGEventInjector() : CGEventInjector(0, unused_, [] { return 0.0; }) {}

    void setPressureCurve(core::PressureCurve curve) override { curve_ = std::move(curve); }
    const core::PressureCurve& pressureCurve() const override { return curve_; }
    void setActiveModifierFlagsProvider(ModifierFlagsProvider provider) override {
        modifierFlagsProvider = std::move(provider);
    }
    void resetPenState() override { ++resetCount; }
    void handlePencilInput(const protocol::PencilInputPacket& packet, core::DisplayPoint point,
                           core::DisplayRect bounds) override {
        if (onPost) {
            onPost(packet);
        }
        posted.push_back({packet, point, bounds});
    }

private:
    platform::events::RecordingEventPoster unused_;
    core::PressureCurve curve_{core::PressureCurvePreset::linear};
};

} // namespace slatewick::input
