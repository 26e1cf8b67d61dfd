#pragma once

#include "platform/desktop/ApplicationPicker.hpp"

#include <memory>

namespace slatewick::platform::gtk {

// A modal dialog over the application's active window listing the applications the desktop
// shows in its menus, by name. Needs an initialised GTK; main thread. While one dialog is open
// present() brings it forward and answers false. Destroying the picker closes its dialog
// without calling the completion.
class GtkApplicationPicker final : public ApplicationPicker {
public:
    GtkApplicationPicker();
    ~GtkApplicationPicker() override;
    GtkApplicationPicker(const GtkApplicationPicker&) = delete;
    GtkApplicationPicker& operator=(const GtkApplicationPicker&) = delete;

    bool present(Completion completion) override;

private:
    struct Dialog;
    std::unique_ptr<Dialog> dialog_;
};

} // namespace slatewick::platform::gtk
