#pragma once

#include "platform/MenuEntry.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <string>

namespace slatewick::platform::gtk {

// Replaces the items of `menu` by one per entry; each item's "activate" calls `activate` with
// `data`. The menu itself stays, so whoever shows or exports it keeps following it.
void fillMenu(GtkWidget* menu, const MenuEntries& entries, GCallback activate, gpointer data);

// The id of the entry an activated item of fillMenu stands for; nothing for a radio item being
// switched off (its group's chosen item fires too) or an item that is no longer listed.
std::optional<std::string> chosenEntryID(GtkMenuItem* item, const MenuEntries& entries);

// Disconnects every item's handlers of `data`, before the owner goes.
void disconnectMenu(GtkWidget* menu, gpointer data);

} // namespace slatewick::platform::gtk
