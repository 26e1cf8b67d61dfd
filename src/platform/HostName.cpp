#include "platform/HostName.hpp"

#include <unistd.h>

#include <array>
#include <fstream>
#include <string_view>

namespace slatewick::platform {

std::string computerName(const std::string& machineInfoPath) {
    std::ifstream file(machineInfoPath);
    std::string line;
    constexpr std::string_view key = "PRETTY_HOSTNAME=";
    while (std::getline(file, line)) {
        if (!line.starts_with(key)) {
            continue;
        }
        std::string value = line.substr(key.size());
        // The file is shell-style: the value may be quoted.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    }
    return {};
}

std::string processHostName() {
    std::array<char, 256> buffer{};
    if (gethostname(buffer.data(), buffer.size() - 1) != 0) {
        return {};
    }
    return std::string(buffer.data());
}

} // namespace slatewick::platform
