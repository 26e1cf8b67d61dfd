#pragma once

#include "pipeline/VirtualDisplayController.hpp"

#include <utility>
#include <vector>

namespace slatewick::pipeline {

class FakeVirtualDisplayController final : public VirtualDisplayController {
public:
    std::uint64_t currentGeneration = 0;
    std::optional<VirtualDisplayHandle> handle;
    int releaseCount = 0;
    TerminationHandler onUnexpectedTermination;
    struct CreateCall {
        std::int64_t width = 0;
        std::int64_t height = 0;
        double refreshRateHz = 0;
    };
    std::vector<CreateCall> createCalls;
    // Thrown by the next createDisplay calls, first first; none left means success.
    std::vector<VirtualDisplayError::Code> createFailures;
    std::uint32_t nextDisplayID = 1000;

    std::uint64_t generation() const override { return currentGeneration; }
    std::optional<VirtualDisplayHandle> activeHandle() const override { return handle; }
    VirtualDisplayHandle createDisplay(std::int64_t width, std::int64_t height,
                                       double refreshRateHz) override {
        createCalls.push_back({width, height, refreshRateHz});
        ++currentGeneration;
        handle.reset();
        if (!createFailures.empty()) {
            const auto code = createFailures.front();
            createFailures.erase(createFailures.begin());
            throw VirtualDisplayError(code);
        }
        handle = VirtualDisplayHandle{nextDisplayID++, "SESSION-FAKE", width / 2,
                                      height / 2,      width,          height};
        return *handle;
    }
    void releaseVirtualDisplay() override {
        ++currentGeneration;
        ++releaseCount;
        handle.reset();
    }
    void setOnUnexpectedTermination(TerminationHandler handler) override {
        onUnexpectedTermination = std::move(handler);
    }
};

} // namespace slatewick::pipeline
