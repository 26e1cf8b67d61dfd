#pragma once

#include "pipeline/VirtualDisplayController.hpp"

#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace slatewick::pipeline {

class FakeVirtualDisplayController final : public VirtualDisplayController {
public:
    std::uint64_t currentGeneration = 0;
    std::optional<VirtualDisplayHandle> handle;
    int releaseCount = 0;
    TerminationHandler onUnexpectedTermination;
    // Requested (width, height) of every createDisplay call.
    std::vector<std::pair<std::int64_t, std::int64_t>> creations;
    // Failures the next calls throw, in order; then a display is made with displayID 100 + n.
    std::deque<VirtualDisplayError::Code> failures;
    // What the window system says with each failure.
    std::string failureReason;

    std::uint64_t generation() const override { return currentGeneration; }
    std::optional<VirtualDisplayHandle> activeHandle() const override { return handle; }
    void releaseVirtualDisplay() override {
        ++currentGeneration;
        ++releaseCount;
        handle.reset();
    }
    VirtualDisplayHandle createDisplay(std::int64_t width, std::int64_t height, double) override {
        creations.emplace_back(width, height);
        if (!failures.empty()) {
            const auto code = failures.front();
            failures.pop_front();
            throw VirtualDisplayError(code, failureReason);
        }
        ++currentGeneration;
        const auto id = static_cast<std::uint32_t>(100 + creations.size());
        handle =
            VirtualDisplayHandle{id, "VIRTUAL-" + std::to_string(id), width, height, width, height};
        return *handle;
    }
    void setOnUnexpectedTermination(TerminationHandler handler) override {
        onUnexpectedTermination = std::move(handler);
    }
};

} // namespace slatewick::pipeline
