#pragma once

#include "platform/launch/ProgramLauncher.hpp"

#include <set>
#include <string>
#include <vector>

namespace slatewick::platform {

// Knows the programs a test says are installed and records what it is asked to start.
class RecordingProgramLauncher final : public ProgramLauncher {
public:
    std::set<std::string> installed;
    // Programs whose start fails.
    std::set<std::string> failing;
    std::vector<std::vector<std::string>> launched;

    bool isInstalled(const std::string& program) const override {
        return installed.contains(program);
    }
    bool launch(const std::vector<std::string>& argv) override {
        launched.push_back(argv);
        return !argv.empty() && !failing.contains(argv.front());
    }
};

} // namespace slatewick::platform
