#include "CoordinatorAssembly.hpp"
#include "PageServices.hpp"

#include "input/HostApplicationID.hpp"
#include "platform/GLibMainExecutor.hpp"
#include "platform/InstanceLock.hpp"
#include "platform/Log.hpp"
#include "platform/PlistDefaultsStore.hpp"
#include "platform/ProcessMemory.hpp"
#include "platform/SystemLogSink.hpp"
#include "platform/sessionevents/SessionEventSource.hpp"
#include "platform/tray/TrayIcon.hpp"
#include "platform/webview/DesktopApplication.hpp"
#include "platform/webview/WebWindow.hpp"
#include "shell/app/AppDelegate.hpp"
#include "shell/app/CommandLine.hpp"
#include "shell/app/UpdateCheckerLink.hpp"
#include "shell/update/LinuxUpdaterFactory.hpp"
#include "shell/update/UpdateChecker.hpp"
#include "shell/update/UpdatePolicy.hpp"
#include "shell/update/UpdateService.hpp"
#include "shell/window/DesktopUISchemeHandler.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace slatewick;

namespace {

// The bus lets only one instance launch; without one (or with two instances on different
// buses) the lock tells, and the running instance is asked to come forward. Answers nothing
// when another instance runs, else the lock (empty when it could not be opened).
std::optional<std::unique_ptr<platform::InstanceLock>> takeInstanceLock(const platform::Log& log) {
    const auto path = platform::InstanceLock::standardPath(input::hostApplicationID);
    pid_t holder = 0;
    auto lock = platform::InstanceLock::acquire(path, holder);
    if (!lock && holder > 0 && platform::InstanceLock::askToRaise(holder)) {
        log.notice("Already running (process {}): its window comes forward", holder);
        return std::nullopt;
    }
    if (!lock && holder >= 0) {
        log.notice("Already running: another instance holds {}", path.string());
        return std::nullopt;
    }
    if (!lock) {
        log.error("The instance lock {} could not be opened; a second start will not find this "
                  "one without a session bus",
                  path.string());
    }
    return lock;
}

} // namespace

int main(int argc, char** argv) {
    platform::keepLargeAllocationsReturnable();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto commandLine = shell::CommandLine::parse(arguments, std::getenv("SLATEWICK_DEBUG"));
    switch (commandLine.action) {
    case shell::CommandLine::Action::help:
        std::fputs(shell::CommandLine::helpText("slatewick-host").c_str(), stdout);
        return 0;
    case shell::CommandLine::Action::version:
        std::fputs(shell::CommandLine::versionText().c_str(), stdout);
        return 0;
    case shell::CommandLine::Action::error:
        std::fprintf(stderr, "slatewick-host: %s\nTry 'slatewick-host --help' for more.\n",
                     commandLine.error.c_str());
        return 2;
    case shell::CommandLine::Action::run:
        break;
    }
    if (commandLine.debugLogging) {
        platform::Log::setSink(
            std::make_shared<platform::SystemLogSink>(platform::LogLevel::debug));
    }
    if (!platform::webview::hasGraphicalSession()) {
        std::fputs("slatewick-host needs a graphical session: neither DISPLAY nor "
                   "WAYLAND_DISPLAY is set. Start it from an X11 or GNOME desktop session (or "
                   "point DISPLAY at a running X server).\n",
                   stderr);
        return 1;
    }
    const platform::Log log{"com.tallowfen.slatewicknova.mac", "Application"};
    platform::GLibMainExecutor executor;
    platform::webview::DesktopApplication application{std::string(input::hostApplicationID)};

    // Built at launch in the first instance only; released in reverse order after the loop.
    std::optional<std::unique_ptr<platform::InstanceLock>> instanceLock;
    std::unique_ptr<platform::PlistDefaultsStore> defaults;
    std::unique_ptr<app::CoordinatorAssembly> services;
    std::unique_ptr<platform::sessionevents::SessionEventSource> sessionEvents;
    std::unique_ptr<shell::update::UpdateService> updateService;
    std::unique_ptr<shell::update::UpdateChecker> updateChecker;
    std::unique_ptr<shell::UpdateCheckerLink> updates;
    std::unique_ptr<app::PageServices> page;
    std::unique_ptr<shell::DesktopUISchemeHandler> files;
    std::unique_ptr<shell::AppDelegate> delegate;
    // The bridge's handle on the window's web view; released before the window goes.
    std::shared_ptr<shell::DesktopWebViewControl> webView;

    // The toolkit sees no argument: every one was read above.
    const int status = application.run(
        1, argv,
        {.launch =
             [&] {
                 instanceLock = takeInstanceLock(log);
                 if (!instanceLock) {
                     application.quit(0);
                     return;
                 }
                 if (*instanceLock) {
                     (*instanceLock)->onRaiseRequest([&] {
                         if (delegate) {
                             delegate->applicationShouldHandleReopen();
                         }
                     });
                 }
                 defaults = std::make_unique<platform::PlistDefaultsStore>(
                     platform::PlistDefaultsStore::standardPath());
                 services = std::make_unique<app::CoordinatorAssembly>(executor, *defaults);
                 sessionEvents = platform::sessionevents::makeSessionEventSource();
                 updateService = std::make_unique<shell::update::UpdateService>(
                     executor, shell::update::makeLinuxUpdaterFactory(
                                   executor, shell::update::makeUpdatePrompt(), arguments));
                 updateChecker =
                     std::make_unique<shell::update::UpdateChecker>(executor, *updateService);
                 updates = std::make_unique<shell::UpdateCheckerLink>(*updateChecker);
                 page = std::make_unique<app::PageServices>(executor, *services, *updates);
                 const auto root = shell::DesktopUISchemeHandler::resolveWebRoot();
                 if (!root) {
                     log.error("The page's files (DesktopUI) were not found beside the program");
                 } else {
                     log.debug("The page's files are in {}", root->string());
                 }
                 files = std::make_unique<shell::DesktopUISchemeHandler>(root);
                 const std::string title = "Slatewick Nova";
                 delegate = std::make_unique<shell::AppDelegate>(shell::AppDelegate::Dependencies{
                     .executor = executor,
                     .coordinator = services->coordinator(),
                     .settingsStore = services->settingsStore(),
                     .defaults = *defaults,
                     // Where the desktop does not tell where the window is (Wayland), a frame
                     // stored by an X11 session is used but never overwritten.
                     .keepsWindowFrame = platform::webview::windowPositionsAreKnown(),
                     .updateChecker = *updates,
                     .sessionEvents = *sessionEvents,
                     .makeWindow =
                         [&, title] {
                             platform::webview::WebWindowOptions options;
                             options.title = title;
                             options.scheme = shell::DesktopUISchemeHandler::scheme;
                             options.schemeHandler = [&](std::string_view uri) {
                                 return files->serve(uri);
                             };
                             options.messageHandlerName = "slateWick";
                             options.applicationID = std::string(input::hostApplicationID);
                             return platform::webview::makeWebWindow(std::move(options));
                         },
                     .makeTray =
                         [title] {
                             return platform::tray::makeTrayIcon(
                                 {std::string(input::hostApplicationID), title});
                         },
                     .quitMainLoop = [&] { application.quit(0); },
                     .setDisplayMode =
                         [&](protocol::DisplayMode mode) {
                             services->coordinator()->selectDisplayMode(mode);
                         },
                 });
                 const auto bridge = page->bridge();
                 delegate->setPageBridge({
                     .scriptMessage =
                         [bridge](std::string_view json) { bridge->decodeScriptMessage(json); },
                     .setWindowVisible =
                         [bridge](bool visible) { bridge->setWindowVisible(visible); },
                     .resetTelemetryRequest = [bridge] { bridge->setTelemetryRequested(false); },
                     .navigateToPane =
                         [bridge](shell::WorkspacePane pane) {
                             bridge->navigateToPane(shell::rawValue(pane));
                         },
                 });
                 delegate->applicationDidFinishLaunching();
                 if (auto* controller = delegate->windowController()) {
                     webView = std::shared_ptr<shell::DesktopWebViewControl>(
                         std::make_shared<int>(0), &controller->webView());
                     bridge->setWebView(webView);
                 }
                 // Only a build that vouches for itself may replace itself.
                 if (shell::update::UpdatePolicy::isCodeSignatureTrusted()) {
                     updateChecker->startUpdates();
                 }
                 shell::update::reportSuccessfulStart();
                 log.notice("Started");
             },
         .reopen =
             [&] {
                 if (delegate) {
                     delegate->applicationShouldHandleReopen();
                 }
             },
         .displayLost =
             [&] {
                 if (delegate) {
                     delegate->displayLost();
                 }
                 log.notice("Stopped");
             }});

    if (delegate) {
        delegate->applicationWillTerminate();
    }
    webView.reset();
    page.reset();
    delegate.reset();
    updates.reset();
    updateChecker.reset();
    updateService.reset();
    sessionEvents.reset();
    services.reset();
    if (status == 0 && defaults) {
        log.notice("Stopped");
    }
    instanceLock.reset();
    return status;
}
