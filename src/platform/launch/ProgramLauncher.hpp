#pragma once

#include <memory>
#include <string>
#include <vector>

namespace slatewick::platform {

// Starts the desktop's own programs (a settings panel, the opener of a help page). Programs are
// started from an argument vector, never through a shell, and are not waited for.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;

    // Whether a program of this name is on the search path.
    virtual bool isInstalled(const std::string& program) const = 0;
    // Starts argv[0], looked up on the search path, and returns at once; false when it could
    // not be started.
    virtual bool launch(const std::vector<std::string>& argv) = 0;
};

// The launcher of this desktop session.
std::unique_ptr<ProgramLauncher> makeProgramLauncher();

} // namespace slatewick::platform
