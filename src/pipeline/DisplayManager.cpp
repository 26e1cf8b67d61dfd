#include "pipeline/DisplayManager.hpp"

#include <algorithm>

namespace slatewick::pipeline {

std::optional<ActiveDisplayInfo> DisplayManager::displayForUUID(std::string_view uuid) const {
    const auto list = displays();
    const auto found = std::ranges::find(list, uuid, &ActiveDisplayInfo::uuid);
    if (found == list.end()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<ActiveDisplayInfo> DisplayManager::mainDisplay() const {
    const auto list = displays();
    const auto main = std::ranges::find_if(list, &ActiveDisplayInfo::isMain);
    if (main != list.end()) {
        return *main;
    }
    if (!list.empty()) {
        return list.front();
    }
    return std::nullopt;
}

} // namespace slatewick::pipeline
