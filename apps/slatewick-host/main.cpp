#include "CoordinatorAssembly.hpp"
#include "PageServices.hpp"

#include "input/HostApplicationID.hpp"
#include "platform/GLibMainExecutor.hpp"
#include "platform/Log.hpp"
#include "platform/PlistDefaultsStore.hpp"
#include "platform/sessionevents/SessionEventSource.hpp"
#include "platform/tray/TrayIcon.hpp"
#include "platform/webview/DesktopApplication.hpp"
#include "platform/webview/WebWindow.hpp"
#include "shell/app/AppDelegate.hpp"
#include "shell/app/UpdateCheckerLink.hpp"
#include "shell/update/LinuxUpdaterFactory.hpp"
#include "shell/update/UpdateChecker.hpp"
#include "shell/update/UpdatePolicy.hpp"
#include "shell/update/UpdateService.hpp"
#include "shell/window/DesktopUISchemeHandler.hpp"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace slatewick;

int main(int argc, char** argv) {
    if (!platform::webview::hasGraphicalSession()) {
        std::fputs("slatewick-host needs a graphical session: DISPLAY is not set. Start it from "
                   "an X11 desktop session (or point DISPLAY at a running X server).\n",
                   stderr);
        return 1;
    }
    const platform::Log log{"com.tallowfen.slatewicknova.mac", "Application"};
    platform::GLibMainExecutor executor;
    platform::webview::DesktopApplication application{std::string(input::hostApplicationID)};

    // Built at launch in the first instance only; released in reverse order after the loop.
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
    const std::vector<std::string> arguments(argv + 1, argv + argc);

    const int status = application.run(
        argc, argv,
        {.launch =
             [&] {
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
                 }
                 files = std::make_unique<shell::DesktopUISchemeHandler>(root);
                 const std::string title = "Slatewick Nova";
                 delegate = std::make_unique<shell::AppDelegate>(shell::AppDelegate::Dependencies{
                     .executor = executor,
                     .coordinator = services->coordinator(),
                     .settingsStore = services->settingsStore(),
                     .defaults = *defaults,
                     .keepsWindowFrame = true,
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
    return status;
}
