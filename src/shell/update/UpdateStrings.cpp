#include "shell/update/UpdateStrings.hpp"

#include <array>
#include <utility>

namespace slatewick::shell::update {

std::string localizedUpdateText(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 11> texts{{
        {"update.invalid_configuration",
         "The update settings of this build are not the built-in ones, so updates are off."},
        {"update.untrusted_release", "The update could not be verified and was not installed."},
        {"update.feed_unavailable", "The list of updates could not be loaded."},
        {"update.download_failed", "The update could not be downloaded."},
        {"update.installation_failed", "The update could not be installed."},
        {"update.install_prompt", "Slatewick Nova {version} is available. Install it now?"},
        {"update.prompt.title", "Software Update"},
        {"update.prompt.install", "Install and Relaunch"},
        {"update.prompt.skip", "Skip This Version"},
        {"update.prompt.later", "Later"},
        {"menu.check_updates", "Check for Updates…"},
    }};
    for (const auto& [entry, text] : texts) {
        if (entry == key) {
            return std::string(text);
        }
    }
    return std::string(key);
}

} // namespace slatewick::shell::update
