#pragma once

#include "pipeline/VirtualDisplayController.hpp"

#include <utility>

namespace slatewick::pipeline {

class FakeVirtualDisplayController final : public VirtualDisplayController {
public:
    std::uint64_t currentGeneration = 0;
    std::optional<VirtualDisplayHandle> handle;
    int releaseCount = 0;
    TerminationHandler onUnexpectedTermination;

    std::uint64_t generation() const override { return currentGeneration; }
    std::optional<VirtualDisplayHandle> activeHandle() const override { return handle; }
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
