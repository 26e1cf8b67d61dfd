#pragma once

#include "platform/tray/TrayIcon.hpp"

namespace slatewick::platform::tray {

class FakeTrayIcon final : public TrayIcon {
public:
    void setMenu(MenuEntries e, MenuActivated a) override {
        entries = std::move(e);
        activated = std::move(a);
        ++updates;
    }
    // Plays the user choosing the entry of this id.
    void choose(std::string_view id) const {
        if (activated) {
            activated(id);
        }
    }

    MenuEntries entries;
    MenuActivated activated;
    int updates = 0;
};

} // namespace slatewick::platform::tray
