#pragma once

#include "platform/MenuEntry.hpp"

#include <memory>
#include <string>

namespace slatewick::platform::tray {

// The program's icon in the desktop's tray (a StatusNotifierItem) with its menu. Main thread.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    // Replaces the menu; unchanged entries leave it alone.
    virtual void setMenu(MenuEntries entries, MenuActivated activated) = 0;
};

struct TrayIconOptions {
    // The item's id on the bus, and the title and accessible name of the icon.
    std::string id;
    std::string title;
};

// Needs an initialised GTK and a session bus; without a tray host on the bus the icon waits
// for one (and the toolkit may show it the old way meanwhile).
std::unique_ptr<TrayIcon> makeTrayIcon(TrayIconOptions options);

} // namespace slatewick::platform::tray
