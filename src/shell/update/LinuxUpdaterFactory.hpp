#pragma once

#include <filesystem>

#include "platform/MainExecutor.hpp"
#include "platform/update/Updater.hpp"
#include "platform/update/gtk/GtkUpdatePrompt.hpp"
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

// The question before an install, in the application's words.
std::shared_ptr<platform::update::GtkUpdatePrompt> makeUpdatePrompt();

// Tells the installation that this version has started well, so that the version it replaced
// can go and the launcher no longer watches it. Nothing for a program run from a build tree.
void reportSuccessfulStart();

// The path that starts this program and stays valid across updates: the installation's
// launcher, else the running executable (a build tree).
std::filesystem::path stableProgramPath();

} // namespace slatewick::shell::update
