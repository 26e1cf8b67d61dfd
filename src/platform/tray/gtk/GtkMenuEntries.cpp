/*
 * Builds GTK menu items from a list of entries and turns an activated item back into its entry's
 * id. fillMenu stamps each item with its position in the list and chosenEntryID looks that
 * position up, so both need the list in the same order. The callback's data pointer doubles as the
 * key by which disconnectMenu finds the handlers to drop.
 */
#include "platform/tray/gtk/GtkMenuEntries.hpp"

namespace slatewick::platform::gtk {
namespace {

constexpr const char* indexKey = "slatewick-index";

// gtk_container_get_children hands out a fresh list, so visit may destroy items during the walk.
// Only the list is freed here, not the widgets.
template <typename Visit> void forEachItem(GtkWidget* menu, Visit visit) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
    for (GList* it = children; it != nullptr; it = it->next) {
        visit(GTK_WIDGET(it->data));
    }
    g_list_free(children);
}

} // namespace

void fillMenu(GtkWidget* menu, const MenuEntries& entries, GCallback activate, gpointer data) {
    forEachItem(menu, [](GtkWidget* item) { gtk_widget_destroy(item); });
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        GtkWidget* item = nullptr;
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            item = gtk_separator_menu_item_new();
            break;
        case MenuEntry::Kind::radio:
            item = gtk_check_menu_item_new_with_label(entry.label.c_str());
            gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
            // Set before the handler is connected: a change of state emits "activate", which would
            // otherwise run the callback during the fill.
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            break;
        case MenuEntry::Kind::label:
        case MenuEntry::Kind::action:
            item = gtk_menu_item_new_with_label(entry.label.c_str());
            break;
        }
        if (!entry.shortcut.empty()) {
            // A separator has no child label, so a shortcut on one is ignored.
            if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(item)); GTK_IS_LABEL(label)) {
                const std::string text = entry.label + "\t" + entry.shortcut;
                gtk_label_set_text(GTK_LABEL(label), text.c_str());
            }
        }
        gtk_widget_set_sensitive(item, entry.enabled && entry.kind != MenuEntry::Kind::label);
        // Stored from 1 because missing data reads back as null: the first entry becomes 1, and 0
        // means no entry.
        g_object_set_data(G_OBJECT(item), indexKey, GSIZE_TO_POINTER(i + 1));
        g_signal_connect(item, "activate", activate, data);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
    }
}

std::optional<std::string> chosenEntryID(GtkMenuItem* item, const MenuEntries& entries) {
    const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), indexKey));
    if (index == 0 || index > entries.size()) {
        return std::nullopt;
    }
    const auto& entry = entries[index - 1];
    // GTK has already flipped the item by now. These check items share no GTK group, so a click on
    // the checked one arrives inactive and picks nothing.
    if (entry.kind == MenuEntry::Kind::radio &&
        !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) {
        return std::nullopt;
    }
    return entry.id;
}

void disconnectMenu(GtkWidget* menu, gpointer data) {
    forEachItem(menu,
                [data](GtkWidget* item) { g_signal_handlers_disconnect_by_data(item, data); });
}

} // namespace slatewick::platform::gtk
