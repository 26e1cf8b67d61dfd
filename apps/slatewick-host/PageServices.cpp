#include "PageServices.hpp"

#include "input/HostApplicationID.hpp"
#include "input/PencilCatalog.hpp"
#include "platform/activewindow/x11/X11ActiveWindowSource.hpp"
#include "platform/desktop/gtk/GtkApplicationPicker.hpp"
#include "platform/desktop/gtk/GtkTextClipboard.hpp"
#include "platform/desktop/x11/X11RunningApplicationList.hpp"
#include "platform/desktop/xdg/XdgAutostartLoginItem.hpp"
#include "platform/launch/ProgramLauncher.hpp"
#include "session/SettingsPanes.hpp"
#include "shell/tray/StringTable.hpp"
#include "shell/update/BuildInformation.hpp"
#include "shell/update/LinuxUpdaterFactory.hpp"

namespace slatewick::app {
namespace {

// A desktop whose windows we cannot list (no X11 window list): the page offers none.
class NoRunningApplications final : public platform::RunningApplicationList {
public:
    std::vector<Application> runningApplications() override { return {}; }
};

std::unique_ptr<platform::RunningApplicationList>
makeRunningApplicationList(platform::ActiveWindowSource* windows) {
    if (auto* x11 = dynamic_cast<platform::X11ActiveWindowSource*>(windows)) {
        return std::make_unique<platform::X11RunningApplicationList>(
            *x11, std::string(input::hostApplicationID));
    }
    return std::make_unique<NoRunningApplications>();
}

} // namespace

struct PageServices::Desktop {
    explicit Desktop(session::PlatformDependencies& platform)
        : runningApplications(makeRunningApplicationList(platform.activeWindowSource.get())),
          loginItem(platform::XdgAutostartLoginItem::defaultAutostartFolder(),
                    {std::string(input::hostApplicationID), "Slatewick Nova",
                     shell::update::stableProgramPath()}),
          launcher(platform::makeProgramLauncher()), settingsPanes(*launcher) {}

    platform::gtk::GtkTextClipboard clipboard;
    std::unique_ptr<platform::RunningApplicationList> runningApplications;
    platform::gtk::GtkApplicationPicker picker;
    platform::XdgAutostartLoginItem loginItem;
    std::unique_ptr<platform::ProgramLauncher> launcher;
    session::SettingsPanes settingsPanes;
};

PageServices::PageServices(platform::MainExecutor& executor, CoordinatorAssembly& services,
                           shell::PageUpdateChecker& updates)
    : desktop_(std::make_unique<Desktop>(services.platform())), services_(services) {
    auto& platform = services.platform();
    auto* desktop = desktop_.get();
    bridge_ = shell::DesktopUIBridge::create({
        .executor = executor,
        .coordinator = services.coordinator(),
        .updateChecker = updates,
        .displayManager = *platform.displayManager,
        .encoder = platform.encoder,
        .clipboard = desktop->clipboard,
        .runningApplications = *desktop->runningApplications,
        .applicationPicker = desktop->picker,
        .loginItem = desktop->loginItem,
        .openSystemSettings =
            [desktop](shell::SystemSettingsTarget target) {
                switch (target) {
                case shell::SystemSettingsTarget::displays:
                    desktop->settingsPanes.openDisplaySettings();
                    break;
                case shell::SystemSettingsTarget::accessibility:
                    desktop->settingsPanes.openAccessibilitySettings();
                    break;
                case shell::SystemSettingsTarget::screenRecording:
                    desktop->settingsPanes.openScreenRecordingSettings();
                    break;
                }
            },
        .pencilCatalog = input::loadPencilCatalog(),
        .appInfo = {shell::update::buildInformation.shortVersion,
                    shell::update::buildInformation.build},
        .preferredLanguages = shell::StringTable::preferredLanguages(),
        .hostApplicationID = std::string(input::hostApplicationID),
    });
    std::weak_ptr<shell::DesktopUIBridge> weak = bridge_;
    services.coordinator()->onDisplayListChanged = [weak] {
        if (const auto bridge = weak.lock()) {
            bridge->noteDisplayListChanged();
        }
    };
}

PageServices::~PageServices() {
    services_.coordinator()->onDisplayListChanged = nullptr;
    bridge_.reset();
}

} // namespace slatewick::app
