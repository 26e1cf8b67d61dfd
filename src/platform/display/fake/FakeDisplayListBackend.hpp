#pragma once

#include "platform/display/DisplayListBackend.hpp"

#include <utility>

namespace slatewick::platform::display {

// A monitor list the test sets by hand; the test fires the notices it keeps.
class FakeDisplayListBackend final : public DisplayListBackend {
public:
    std::vector<MonitorDescription> list;
    TopologyNotices notices;
    int readCount = 0;

    std::vector<MonitorDescription> monitors() override {
        ++readCount;
        return list;
    }
    void setNotices(TopologyNotices n) override { notices = std::move(n); }
};

} // namespace slatewick::platform::display
