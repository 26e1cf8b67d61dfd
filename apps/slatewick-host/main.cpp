#include "CoordinatorAssembly.hpp"

#include "input/HostApplicationID.hpp"
#include "platform/GLibMainExecutor.hpp"
#include "platform/Log.hpp"
#include "platform/PlistDefaultsStore.hpp"
#include "platform/sessionevents/SessionEventSource.hpp"
#include "platform/tray/TrayIcon.hpp"
#include "platform/webview/DesktopApplication.hpp"
#include "platform/webview/WebWindow.hpp"
#include "shell/app/AppDelegate.hpp"
#include "shell/tray/fake/FakeUpdateChecker.hpp"
#include "shell/window/DesktopUISchemeHandler.hpp"

#include <cstdio>
#include <memory>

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
    // No update service is wired in yet: the update items stay hidden.
    shell::FakeUpdateChecker updates;
    std::unique_ptr<shell::DesktopUISchemeHandler> files;
    std::unique_ptr<shell::AppDelegate> delegate;

    const int status = application.run(
        argc, argv,
        {.launch =
             [&] {
                 defaults = std::make_unique<platform::PlistDefaultsStore>(
                     platform::PlistDefaultsStore::standardPath());
                 services = app::assembleCoordinator(executor, *defaults);
                 sessionEvents = platform::sessionevents::makeSessionEventSource();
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
                     .updateChecker = updates,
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
                         [&](protocol::DisplayMode mode) { services->setDisplayMode(mode); },
                 });
                 delegate->applicationDidFinishLaunching();
                 log.notice("Started");
             },
         .reopen =
             [&] {
                 if (delegate) {
                     delegate->applicationShouldHandleReopen();
                 }
             }});

    if (delegate) {
        delegate->applicationWillTerminate();
    }
    delegate.reset();
    sessionEvents.reset();
    services.reset();
    if (status == 0 && defaults) {
        log.notice("Stopped");
    }
    return status;
}
