#pragma once

#include "pipeline/DisplayManager.hpp"

#include <utility>

namespace slatewick::pipeline {

// A display list the test sets by hand; counts refreshes and keeps the installed handlers.
class FakeDisplayManager final : public DisplayManager {
public:
    std::vector<ActiveDisplayInfo> list;
    int refreshCount = 0;
    UUIDResolvedHandler onUUIDResolved;
    TopologyHandler onTopologyWillChange;
    TopologyHandler onTopologyChange;

    std::vector<ActiveDisplayInfo> displays() const override { return list; }
    void refreshDisplays() override { ++refreshCount; }
    void setOnUUIDResolved(UUIDResolvedHandler handler) override {
        onUUIDResolved = std::move(handler);
    }
    void setOnTopologyWillChange(TopologyHandler handler) override {
        onTopologyWillChange = std::move(handler);
    }
    void setOnTopologyChange(TopologyHandler handler) override {
        onTopologyChange = std::move(handler);
    }
};

} // namespace slatewick::pipeline
