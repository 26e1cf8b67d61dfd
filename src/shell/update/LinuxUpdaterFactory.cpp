#include "shell/update/LinuxUpdaterFactory.hpp"

#include "platform/update/InterruptedInstallSweep.hpp"
#include "platform/update/LinuxUpdater.hpp"
#include "shell/update/BuildInformation.hpp"
#include "shell/update/UpdateStrings.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace slatewick::shell::update {
namespace {

std::filesystem::path cacheFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
        return std::filesystem::path(cache) / "slatewick-nova" / "updates";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : "/tmp") / ".cache" / "slatewick-nova" /
           "updates";
}

} // namespace

UpdateService::Factory
makeLinuxUpdaterFactory(platform::MainExecutor& executor,
                        std::shared_ptr<platform::update::UpdatePrompt> prompt,
                        std::vector<std::string> arguments) {
    return [&executor, prompt = std::move(prompt), arguments = std::move(arguments)](
               platform::update::UpdaterDelegate& delegate, std::vector<std::uint8_t> key) {
        using namespace platform::update;
        std::error_code error;
        const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
        LinuxUpdaterConfiguration configuration;
        configuration.publicKey = std::move(key);
        configuration.cacheFolder = cacheFolder();
        if (!error) {
            configuration.layout = InstallationLayout::ofExecutable(executable);
        }
        configuration.runningBuild = std::strtoull(buildInformation.build, nullptr, 10);
        configuration.largestArchiveSize = UpdateConstants::builtIn().largestReleaseSize;
        configuration.operatingSystem = UpdateConstants::builtIn().operatingSystem;
        configuration.architecture = UpdateConstants::builtIn().architecture;
        configuration.prompt = prompt;
        configuration.describe = describeUpdaterError;
        configuration.relaunch = [arguments](const std::filesystem::path& program) {
            execProgram(program, arguments);
        };
        return std::make_unique<LinuxUpdater>(executor, delegate, std::move(configuration));
    };
}

std::shared_ptr<platform::update::GtkUpdatePrompt> makeUpdatePrompt() {
    return std::make_shared<platform::update::GtkUpdatePrompt>(platform::update::UpdatePromptTexts{
        .title = localizedUpdateText("update.prompt.title"),
        .message = localizedUpdateText("update.install_prompt"),
        .install = localizedUpdateText("update.prompt.install"),
        .skip = localizedUpdateText("update.prompt.skip"),
        .later = localizedUpdateText("update.prompt.later"),
    });
}

void reportSuccessfulStart() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return;
    }
    if (auto layout = platform::update::InstallationLayout::ofExecutable(executable)) {
        layout->confirmStart();
        platform::update::InterruptedInstallSweep::run(*layout, cacheFolder());
    }
}

std::filesystem::path stableProgramPath() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    if (auto layout = platform::update::InstallationLayout::ofExecutable(executable)) {
        return layout->startPath();
    }
    return executable;
}

} // namespace slatewick::shell::update
