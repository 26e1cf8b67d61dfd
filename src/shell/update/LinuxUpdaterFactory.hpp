#pragma once

#include "platform/MainExecutor.hpp"
#include "platform/update/Updater.hpp"
#include "shell/update/UpdateService.hpp"

#include <memory>
#include <string>
#include <vector>

namespace slatewick::shell::update {

// The program's updater: the Linux update layer with the user's cache folder, the
// installation the running executable belongs to (none when run from a build tree, which then
// finds releases but never installs them), the running build and a relaunch with the
// program's own arguments.
UpdateService::Factory
makeLinuxUpdaterFactory(platform::MainExecutor& executor,
                        std::shared_ptr<platform::update::UpdatePrompt> prompt,
                        std::vector<std::string> arguments);

} // namespace slatewick::shell::update
