#include "platform/webview/DesktopApplication.hpp"

#include "platform/Log.hpp"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace slatewick::platform::webview {

namespace {

std::atomic<DesktopApplication::Handlers*> displayLossHandlers{nullptr};

// Xlib calls this once the connection to the X server is broken, and ends the process when it
// returns; the toolkit's own handler would end it at once with status 1. Neither may return
// into the toolkit, which cannot go on without its display: this one runs the program's
// display-free shutdown and then ends the process itself. Exit handlers are skipped, since the
// toolkit's and the web engine's would reach for the display that is gone.
int onDisplayConnectionLost(Display*) {
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        if (auto* handlers = displayLossHandlers.load(); handlers && handlers->displayLost) {
            try {
                handlers->displayLost();
            } catch (...) {
                // Ending is all that is left to do.
            }
        }
    }
    std::fflush(nullptr);
    ::_exit(0);
}

void followDisplayLoss(DesktopApplication::Handlers& handlers) {
    auto* display = gdk_display_get_default();
    if (!GDK_IS_X11_DISPLAY(display)) {
        return;
    }
    displayLossHandlers.store(&handlers);
    XSetIOErrorHandler(&onDisplayConnectionLost);
}

} // namespace

struct DesktopApplication::Impl {
    GtkApplication* application = nullptr;
    Handlers handlers;
    bool launched = false;
    bool held = false;
    int status = 0;
    Log log{"com.tallowfen.slatewicknova.mac", "Application"};

    static void onActivate(GApplication*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        try {
            if (!self->launched) {
                self->launched = true;
                // After the toolkit opened the display, which put its own handler in place.
                followDisplayLoss(self->handlers);
                // The program lives on in the tray with its window hidden.
                g_application_hold(G_APPLICATION(self->application));
                self->held = true;
                if (self->handlers.launch) {
                    self->handlers.launch();
                }
            } else if (self->handlers.reopen) {
                self->handlers.reopen();
            }
        } catch (const std::exception& error) {
            self->log.fault("The program could not start: {}", error.what());
            self->quit(1);
        } catch (...) {
            self->log.fault("The program could not start");
            self->quit(1);
        }
    }

    void quit(int exitStatus) {
        status = exitStatus;
        if (held) {
            held = false;
            g_application_release(G_APPLICATION(application));
        }
        g_application_quit(G_APPLICATION(application));
    }
};

DesktopApplication::DesktopApplication(const std::string& applicationID)
    : impl_(std::make_unique<Impl>()) {
    // The windows' class is the application's id, like its desktop file's name.
    g_set_prgname(applicationID.c_str());
    impl_->application = gtk_application_new(applicationID.c_str(), G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(impl_->application, "activate", G_CALLBACK(&Impl::onActivate), impl_.get());
}

DesktopApplication::~DesktopApplication() {
    displayLossHandlers.store(nullptr);
    g_signal_handlers_disconnect_by_data(impl_->application, impl_.get());
    g_object_unref(impl_->application);
}

int DesktopApplication::run(int argc, char** argv, Handlers handlers) {
    impl_->handlers = std::move(handlers);
    const int result = g_application_run(G_APPLICATION(impl_->application), argc, argv);
    return result != 0 ? result : impl_->status;
}

void DesktopApplication::quit(int status) {
    impl_->quit(status);
}

bool hasGraphicalSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        if (const char* display = std::getenv(name); display != nullptr && *display != '\0') {
            return true;
        }
    }
    return false;
}

bool windowPositionsAreKnown() {
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    return display != nullptr && GDK_IS_X11_DISPLAY(display);
#else
    return false;
#endif
}

} // namespace slatewick::platform::webview
