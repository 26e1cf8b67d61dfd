#include "platform/Log.hpp"
#include "platform/tray/TrayIcon.hpp"
#include "platform/tray/TrayIconImage.hpp"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace slatewick::platform::tray {
namespace {

const Log& log() {
    static const Log instance{"com.tallowfen.slatewicknova.mac", "Tray"};
    return instance;
}

constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* lightIconName = "slatewick-nova-tray-light";
constexpr const char* darkIconName = "slatewick-nova-tray-dark";

// The panel's colour is not something a tray item can ask; a dark theme, or a desktop whose
// top bar is dark whatever the theme, gets the light glyph.
bool panelLooksDark() {
    GtkSettings* settings = gtk_settings_get_default();
    gboolean preferDark = FALSE;
    gchar* theme = nullptr;
    if (settings != nullptr) {
        g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
                     &theme, nullptr);
    }
    gchar* lower = theme != nullptr ? g_ascii_strdown(theme, -1) : nullptr;
    bool dark = preferDark || (lower != nullptr && g_strrstr(lower, "dark") != nullptr);
    g_free(lower);
    g_free(theme);
    if (const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
        desktop != nullptr && std::string_view(desktop).find("GNOME") != std::string_view::npos) {
        dark = true;
    }
    return dark;
}

bool writeIcon(const std::filesystem::path& file, int size, bool light) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    drawTrayGlyph(cr, size, light);
    cairo_destroy(cr);
    const bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

// The two glyphs in a folder of this process's own, which the tray host reads.
std::filesystem::path writeIconTheme() {
    std::error_code error;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::filesystem::path base =
        runtime != nullptr && *runtime != '\0' ? runtime : std::filesystem::temp_directory_path();
    const auto folder = base / ("slatewick-nova-icons-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder, error);
    writeIcon(folder / (std::string(lightIconName) + ".png"), 64, true);
    writeIcon(folder / (std::string(darkIconName) + ".png"), 64, false);
    return folder;
}

class AppIndicatorTrayIcon final : public TrayIcon {
public:
    explicit AppIndicatorTrayIcon(TrayIconOptions options) : options_(std::move(options)) {
        themeFolder_ = writeIconTheme();
        menu_ = gtk_menu_new();
        g_object_ref_sink(menu_);
        if (GtkSettings* settings = gtk_settings_get_default()) {
            g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(&onThemeChanged), this);
            g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                             G_CALLBACK(&onThemeChanged), this);
        }
        // The indicator lives only while a tray host is there. Without one the library falls
        // back to an old-style icon whose code reads out of bounds and crashes; the window's
        // menu offers the same commands meanwhile.
        watch_ = g_bus_watch_name(G_BUS_TYPE_SESSION, watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                  &onWatcherAppeared, &onWatcherVanished, this, nullptr);
    }

    ~AppIndicatorTrayIcon() override {
        g_bus_unwatch_name(watch_);
        if (GtkSettings* settings = gtk_settings_get_default()) {
            g_signal_handlers_disconnect_by_data(settings, this);
        }
        dropIndicator();
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
        for (GList* it = children; it != nullptr; it = it->next) {
            g_signal_handlers_disconnect_by_data(it->data, this);
        }
        g_list_free(children);
        g_object_unref(menu_);
        std::error_code error;
        std::filesystem::remove_all(themeFolder_, error);
    }
    AppIndicatorTrayIcon(const AppIndicatorTrayIcon&) = delete;
    AppIndicatorTrayIcon& operator=(const AppIndicatorTrayIcon&) = delete;

    void setMenu(MenuEntries entries, MenuActivated activated) override {
        activated_ = std::move(activated);
        if (built_ && entries == entries_) {
            return;
        }
        entries_ = std::move(entries);
        built_ = true;
        // One menu for the whole run, its items replaced: the indicator exports that menu on
        // the bus and follows changes to its children.
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
        for (GList* it = children; it != nullptr; it = it->next) {
            gtk_widget_destroy(GTK_WIDGET(it->data));
        }
        g_list_free(children);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const auto& entry = entries_[i];
            GtkWidget* item = nullptr;
            if (entry.kind == MenuEntry::Kind::separator) {
                item = gtk_separator_menu_item_new();
            } else if (entry.kind == MenuEntry::Kind::radio) {
                item = gtk_check_menu_item_new_with_label(entry.label.c_str());
                gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), TRUE);
                gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), entry.checked);
            } else {
                item = gtk_menu_item_new_with_label(entry.label.c_str());
            }
            gtk_widget_set_sensitive(item, entry.enabled && entry.kind != MenuEntry::Kind::label);
            g_object_set_data(G_OBJECT(item), "slatewick-index", GSIZE_TO_POINTER(i + 1));
            g_signal_connect(item, "activate", G_CALLBACK(&onActivate), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(menu_), item);
            gtk_widget_show(item);
        }
    }

private:
    void makeIndicator() {
        if (indicator_ != nullptr) {
            return;
        }
        const std::string icon = iconFile(panelLooksDark());
        indicator_ = app_indicator_new(options_.id.c_str(), icon.c_str(),
                                       APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_title(indicator_, options_.title.c_str());
        app_indicator_set_icon_full(indicator_, icon.c_str(), options_.title.c_str());
        app_indicator_set_menu(indicator_, GTK_MENU(menu_));
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    }

    void dropIndicator() {
        if (indicator_ != nullptr) {
            g_object_unref(indicator_);
            indicator_ = nullptr;
        }
    }

    static void onWatcherAppeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        static_cast<AppIndicatorTrayIcon*>(data)->makeIndicator();
    }
    static void onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<AppIndicatorTrayIcon*>(data);
        if (!self->toldMissing_) {
            self->toldMissing_ = true;
            log().notice("No tray host on the session bus: the tray icon appears once one "
                         "starts; the window's menu has the same commands");
        }
        self->dropIndicator();
    }

    std::string iconFile(bool light) const {
        return (themeFolder_ / (std::string(light ? lightIconName : darkIconName) + ".png"))
            .string();
    }

    static void onActivate(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<AppIndicatorTrayIcon*>(data);
        const auto index = GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(item), "slatewick-index"));
        if (index == 0 || index > self->entries_.size() || !self->activated_) {
            return;
        }
        const auto& entry = self->entries_[index - 1];
        if (entry.kind == MenuEntry::Kind::radio &&
            !gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item))) {
            return;
        }
        // The handler may replace the menu (and so this item); it gets its own copy of the id.
        const std::string id = entry.id;
        try {
            self->activated_(id);
        } catch (...) {
            log().error("The tray menu command {} failed", id);
        }
    }
    static void onThemeChanged(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<AppIndicatorTrayIcon*>(data);
        if (self->indicator_ == nullptr) {
            return;
        }
        app_indicator_set_icon_full(self->indicator_, self->iconFile(panelLooksDark()).c_str(),
                                    self->options_.title.c_str());
    }

    TrayIconOptions options_;
    std::filesystem::path themeFolder_;
    AppIndicator* indicator_ = nullptr;
    GtkWidget* menu_ = nullptr;
    MenuEntries entries_;
    MenuActivated activated_;
    guint watch_ = 0;
    bool built_ = false;
    bool toldMissing_ = false;
};

} // namespace

std::unique_ptr<TrayIcon> makeTrayIcon(TrayIconOptions options) {
    return std::make_unique<AppIndicatorTrayIcon>(std::move(options));
}

} // namespace slatewick::platform::tray
