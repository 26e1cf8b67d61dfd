#include "platform/Log.hpp"
#include "platform/tray/TrayIcon.hpp"
#include "platform/tray/TrayIconImage.hpp"
#include "platform/tray/gtk/GtkMenuEntries.hpp"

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
        gtk::disconnectMenu(menu_, this);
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
        gtk::fillMenu(menu_, entries_, G_CALLBACK(&onActivate), this);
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

    // The installed symbolic icon by name, which a tray host recolours to suit its panel; else
    // (running from the build tree) the glyph drawn for the panel's likely colour.
    std::string iconFile(bool light) const {
        const std::string symbolic = options_.id + "-symbolic";
        if (GtkIconTheme* theme = gtk_icon_theme_get_default();
            theme != nullptr && gtk_icon_theme_has_icon(theme, symbolic.c_str())) {
            return symbolic;
        }
        return (themeFolder_ / (std::string(light ? lightIconName : darkIconName) + ".png"))
            .string();
    }

    static void onActivate(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<AppIndicatorTrayIcon*>(data);
        // The handler may replace the menu (and so this item): it gets its own copy of the id.
        const auto id = gtk::chosenEntryID(item, self->entries_);
        if (!id || !self->activated_) {
            return;
        }
        try {
            self->activated_(*id);
        } catch (...) {
            log().error("The tray menu command {} failed", *id);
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
