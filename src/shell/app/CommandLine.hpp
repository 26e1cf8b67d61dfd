#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace slatewick::shell {

// What the program was asked to do on its command line, read before the toolkit sees any
// argument (the toolkit would take a stray one for a file to open).
struct CommandLine {
    enum class Action { run, help, version, error };

    Action action = Action::run;
    // Debug entries in the log: --debug, or SLATEWICK_DEBUG set to anything but "" or "0".
    bool debugLogging = false;
    // For Action::error: what was wrong, in a line for the user.
    std::string error;

    // `arguments` without the program's own name; `debugVariable` is SLATEWICK_DEBUG's value
    // (nullptr when unset).
    static CommandLine parse(const std::vector<std::string>& arguments, const char* debugVariable);

    static std::string helpText(std::string_view program);
    static std::string versionText();
};

} // namespace slatewick::shell
