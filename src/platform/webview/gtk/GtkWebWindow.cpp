/*
 * Hosts a WebKit view in a GTK window and translates between toolkit signals and the caller's
 * handlers. The constructor registers the page's scheme, builds the widgets and connects signals
 * that carry a bare pointer to the window object; static callbacks turn the events into plain
 * values and pass them on. Requests for the page's own scheme take a separate path, through a
 * registration shared by the whole process. Calls such as present() or toggleMaximized() are only
 * requests to the desktop, and their outcome comes back later as a state event. The destructor
 * cuts the connections before it destroys the widgets.
 */
#include "platform/Log.hpp"
#include "platform/tray/gtk/GtkMenuEntries.hpp"
#include "platform/webview/DecorationLayout.hpp"
#include "platform/webview/NavigationPolicy.hpp"
#include "platform/webview/WebWindow.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <exception>
#include <utility>

namespace slatewick::platform::webview {
namespace {

// Built on first use, so it does not depend on the order in which static objects are initialised.
const Log& log() {
    static const Log instance{"com.tallowfen.slatewicknova.mac", "Window"};
    return instance;
}

// The context menu's items by what they do; the shell filters on these names.
std::string_view contextMenuIdentifier(WebKitContextMenuAction action) {
    // Actions without a case of their own share "Other", so a filter cannot tell them apart by
    // name. The views point at string literals and stay valid for good.
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
        return "Reload";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        return "GoBack";
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        return "GoForward";
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        return "Stop";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        return "Copy";
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        return "Cut";
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        return "Paste";
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
        return "SelectAll";
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        return "InspectElement";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
        return "OpenLink";
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
        return "OpenLinkInNewWindow";
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
        return "CopyLink";
    default:
        return "Other";
    }
}

// Either sign is enough: the preference for dark variants, or "dark" anywhere in the theme's name
// in any case, as in "Adwaita-dark". Without settings to ask, the light look is assumed.
bool isDarkTheme() {
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) {
        return false;
    }
    gboolean preferDark = FALSE;
    gchar* theme = nullptr;
    // g_object_get hands out a copy of the theme name, so both it and the lowered string are freed
    // below; g_free accepts null for the case that there is no name.
    g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name",
                 &theme, nullptr);
    gchar* lower = theme != nullptr ? g_ascii_strdown(theme, -1) : nullptr;
    const bool dark = preferDark || (lower != nullptr && g_strrstr(lower, "dark") != nullptr);
    g_free(lower);
    g_free(theme);
    return dark;
}

// The scheme is registered once per process, on the default context every view shares.
struct SchemeRegistration {
    // Taken from the options of the window that registered first, and shared by the windows made
    // after it.
    std::function<std::optional<SchemeResponse>(std::string_view)> handler;
};

// Answers a request completely before it returns. An exception from the handler must not cross
// WebKit's C frames, so it is turned into the same 404 error as an answer of none.
void serveSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    const auto* registration = static_cast<SchemeRegistration*>(data);
    std::optional<SchemeResponse> answer;
    try {
        // An unset std::function throws std::bad_function_call here and so ends as a 404 too.
        answer = registration->handler(webkit_uri_scheme_request_get_uri(request));
    } catch (...) {
        answer.reset();
    }
    if (!answer) {
        GError* error = g_error_new_literal(g_quark_from_static_string("DesktopUISchemeHandler"),
                                            404, "Not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    const auto length = static_cast<gint64>(answer->body.size());
    // g_bytes_new copies the body, because WebKit goes on reading the stream after this function
    // has returned and `answer` is gone. The bytes are held by the stream and the stream by the
    // response, so the unrefs below drop only this function's references.
    GBytes* bytes = g_bytes_new(answer->body.data(), answer->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, answer->mimeType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer->headers) {
        // Replacing keeps one value per name: if the answer lists a header twice, the later value
        // wins.
        soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    // The response takes the headers.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
}

// The first call with a scheme wins; a later window's scheme and handler are ignored, and its
// requests go to the first handler. That handler also outlives the window whose options it came
// from, so whatever it captures has to stay valid for as long as a page can send requests. An
// empty scheme registers nothing and leaves the place free for a later window.
void registerScheme(const WebWindowOptions& options) {
    static SchemeRegistration* registration = nullptr;
    if (registration != nullptr || options.scheme.empty()) {
        return;
    }
    // Lives for the process: the context keeps calling it.
    registration = new SchemeRegistration{options.schemeHandler};
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, options.scheme.c_str(), &serveSchemeRequest,
                                           registration, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Secure keeps the page's own resources from counting as mixed content, and CORS enabled lets
    // cross-origin requests be made to the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options.scheme.c_str());
}

// Holds its own references to the window, the web view, the content manager and the menu, and
// gives them up in the destructor. The connected signals and the idle callback carry a plain
// `this`, so the object must stay at one address and the connections must not outlive it.
class GtkWebWindow final : public WebWindow {
public:
    explicit GtkWebWindow(WebWindowOptions options) : options_(std::move(options)) {
        // Has to happen before the first load(), or the view would meet the page's address as one
        // of an unknown scheme.
        registerScheme(options_);
        contentManager_ = webkit_user_content_manager_new();
        webView_ = GTK_WIDGET(
            g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", contentManager_, nullptr));
        // A new widget starts with a floating reference. Sinking it makes the reference ours, so
        // the pointer stays valid until the destructor even after the containers have let go of
        // the view.
        g_object_ref_sink(webView_);
        // The part after "::" limits the signal to one handler name. With the name "app" the
        // signal is "script-message-received::app" and the page posts through
        // window.webkit.messageHandlers.app. It is connected before the name is registered, so
        // that no early message is missed.
        const std::string signal = "script-message-received::" + options_.messageHandlerName;
        g_signal_connect(contentManager_, signal.c_str(), G_CALLBACK(&onScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler(
            contentManager_, options_.messageHandlerName.c_str());

        WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(webView_));
        // This stops the page's scripts from putting an element in full screen. The desktop can
        // still make the window itself full screen, which onWindowState() records.
        webkit_settings_set_enable_fullscreen(settings, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
        webkit_settings_set_zoom_text_only(settings, FALSE);
        // Composited rendering keeps redrawing a page that can scroll even while nothing
        // changes (measured at 15-30 % of a core on a machine without a GPU, under 1 % drawn
        // in software); a settings page gains nothing from the GPU.
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // The colour fills the view until the page has painted, which avoids a flash of white in a
        // dark theme. It is chosen once, here; a later change of theme does not alter it. GdkRGBA
        // channels run from 0 to 1, hence the divisions by 255.
        const bool dark = isDarkTheme();
        const GdkRGBA background = dark ? GdkRGBA{26 / 255.0, 26 / 255.0, 30 / 255.0, 1}
                                        : GdkRGBA{244 / 255.0, 244 / 255.0, 246 / 255.0, 1};
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(webView_), &background);

        // The installed icon theme's application icon, named like the desktop entry.
        if (!options_.applicationID.empty()) {
            gtk_window_set_default_icon_name(options_.applicationID.c_str());
        }
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        g_object_ref_sink(window_);
        gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
        // Part of the application: the desktop (and our own active-window monitor) knows the
        // window by the application's id.
        if (GApplication* application = g_application_get_default();
            application != nullptr && GTK_IS_APPLICATION(application)) {
            gtk_window_set_application(GTK_WINDOW(window_), GTK_APPLICATION(application));
        }
        // An empty title bar: the toolkit still draws the frame and its resize edges, and the
        // page's header takes the title bar's place.
        GtkWidget* titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_window_set_titlebar(GTK_WINDOW(window_), titlebar);
        // Only the size of contentRect is used, and its x and y are not read; a position is given
        // through setFrame().
        gtk_window_set_default_size(GTK_WINDOW(window_),
                                    static_cast<int>(options_.contentRect.width),
                                    static_cast<int>(options_.contentRect.height));
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(options_.minimumWidth);
        geometry.min_height = static_cast<int>(options_.minimumHeight);
        // The flag names the one hint that is filled in, so GTK ignores the zeros in the other
        // fields of `geometry`.
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);

        // The web view is the overlay's main child and fills the window, while the buttons float
        // above it without taking space from the page. They must exist before
        // applyDecorationLayout() runs at the end of the constructor.
        GtkWidget* overlay = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(overlay), webView_);
        buildWindowButtons(GTK_OVERLAY(overlay));
        gtk_container_add(GTK_CONTAINER(window_), overlay);

        g_signal_connect(window_, "delete-event", G_CALLBACK(&onDelete), this);
        g_signal_connect(window_, "window-state-event", G_CALLBACK(&onWindowState), this);
        g_signal_connect(window_, "map-event", G_CALLBACK(&onMapChange), this);
        g_signal_connect(window_, "notify::is-active", G_CALLBACK(&onActiveChange), this);
        g_signal_connect(window_, "unmap-event", G_CALLBACK(&onMapChange), this);
        g_signal_connect(window_, "configure-event", G_CALLBACK(&onConfigure), this);
        // Connected to the window rather than the view: a handler connected this way runs ahead of
        // GTK's own, which is the one that tries the accelerators and then passes the key to the
        // focused widget. That is what lets keyPress swallow a key before both.
        g_signal_connect(window_, "key-press-event", G_CALLBACK(&onKeyPress), this);
        g_signal_connect(webView_, "button-press-event", G_CALLBACK(&onButtonPress), this);
        g_signal_connect(webView_, "load-changed", G_CALLBACK(&onLoadChanged), this);
        g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(&onWebProcessTerminated),
                         this);
        g_signal_connect(webView_, "decide-policy", G_CALLBACK(&onDecidePolicy), this);
        g_signal_connect(webView_, "context-menu", G_CALLBACK(&onContextMenu), this);
        // Shows the contents but not the window, which stays hidden until present().
        gtk_widget_show_all(overlay);
        // After show_all, which would show the buttons the desktop leaves out.
        applyDecorationLayout();
    }

    // Everything that could call back with `this` is cut first, because destroying the window
    // emits signals of its own, such as the one for unmapping, and they would reach an object that
    // is half gone.
    ~GtkWebWindow() override {
        if (layoutIdle_ != 0) {
            g_source_remove(layoutIdle_);
        }
        // The settings object belongs to the screen and lives on after this window, so its
        // connection would not disappear together with the widgets.
        if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr) {
            g_signal_handlers_disconnect_by_data(settings, this);
        }
        g_signal_handlers_disconnect_by_data(window_, this);
        g_signal_handlers_disconnect_by_data(webView_, this);
        g_signal_handlers_disconnect_by_data(contentManager_, this);
        webkit_user_content_manager_unregister_script_message_handler(
            contentManager_, options_.messageHandlerName.c_str());
        gtk::disconnectMenu(menu_, this);
        g_object_unref(menu_);
        // GTK keeps its own reference to a toplevel window, so dropping ours would not close it;
        // gtk_widget_destroy does. The unrefs after it release the references taken in the
        // constructor.
        gtk_widget_destroy(window_);
        g_object_unref(window_);
        g_object_unref(webView_);
        g_object_unref(contentManager_);
    }

    GtkWebWindow(const GtkWebWindow&) = delete;
    GtkWebWindow& operator=(const GtkWebWindow&) = delete;

    // Replaces the whole set, so a member left unset switches that event off. Do not call it from
    // inside one of the handlers: they run in place, and the assignment would destroy the function
    // that is still running.
    void setHandlers(Handlers handlers) override { handlers_ = std::move(handlers); }

    // The callback is replaced in any case, but the items are rebuilt only when the entries
    // differ. `menuBuilt_` is needed because an empty list equals the initial `menuEntries_`:
    // without it, a first call with no entries would be taken for a repeat and the menu would not
    // be filled.
    void setMenu(MenuEntries entries, MenuActivated activated) override {
        menuActivated_ = std::move(activated);
        if (entries == menuEntries_ && menuBuilt_) {
            return;
        }
        // Stored before the items are made, since onMenuItem() looks the chosen item up in this
        // list.
        menuEntries_ = std::move(entries);
        menuBuilt_ = true;
        gtk::fillMenu(menu_, menuEntries_, G_CALLBACK(&onMenuItem), this);
    }

    void setButtonTooltips(const ButtonTooltips& tooltips) override {
        gtk_widget_set_tooltip_text(closeButton_, tooltips.close.c_str());
        gtk_widget_set_tooltip_text(minimizeButton_, tooltips.minimize.c_str());
        gtk_widget_set_tooltip_text(zoomButton_, tooltips.maximize.c_str());
        gtk_widget_set_tooltip_text(menuButton_, tooltips.menu.c_str());
    }

    void load(const std::string& uri) override {
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(webView_), uri.c_str());
    }
    void reload() override { webkit_web_view_reload(WEBKIT_WEB_VIEW(webView_)); }
    // Returns before the script has run. The null world name selects the page's own script world,
    // and with a null callback nobody learns the outcome.
    void evaluateJavaScript(const std::string& script) override {
        webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(webView_), script.c_str(),
                                            static_cast<gssize>(script.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
    }
    // WebKit answers null while nothing has been loaded, which becomes an empty string here.
    std::string currentURI() const override {
        const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(webView_));
        return uri != nullptr ? uri : "";
    }
    Rect viewBounds() const override {
        GtkAllocation allocation{};
        gtk_widget_get_allocation(webView_, &allocation);
        return {0, 0, static_cast<double>(allocation.width),
                static_cast<double>(allocation.height)};
    }

    // Asking to deiconify before showing also clears a pending wish to appear iconified, so a
    // hidden window does not come back minimised. The new state is seen through isIconified() only
    // after the desktop has reported it.
    void present() override {
        gtk_window_deiconify(GTK_WINDOW(window_));
        gtk_widget_show(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }
    void hide() override { gtk_widget_hide(window_); }
    bool isMapped() const override { return gtk_widget_get_mapped(window_); }
    // Read from the last window state event, not asked of GTK, so the answer changes when the
    // desktop reports the change and not when it is requested.
    bool isIconified() const override { return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0; }
    bool isFullscreen() const override { return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0; }
    bool hasFocus() const override { return gtk_window_is_active(GTK_WINDOW(window_)); }
    void toggleMaximized() override {
        if (gtk_window_is_maximized(GTK_WINDOW(window_))) {
            gtk_window_unmaximize(GTK_WINDOW(window_));
        } else {
            gtk_window_maximize(GTK_WINDOW(window_));
        }
    }
    // Works only while a buttonPress handler is running, since onButtonPress() keeps the event for
    // just that long; at other times it does nothing. Of `press` only the button is used, because
    // its x and y are relative to the view and the window manager wants root coordinates.
    void beginMoveDrag(const ButtonPress& press) override {
        // The press's own event carries the root position and time the window manager needs.
        if (lastButtonEvent_ == nullptr) {
            return;
        }
        gtk_window_begin_move_drag(
            GTK_WINDOW(window_), press.button, static_cast<int>(lastButtonEvent_->x_root),
            static_cast<int>(lastButtonEvent_->y_root), lastButtonEvent_->time);
    }

    // Position and size come from the counterparts of the two calls in setFrame(), so a frame read
    // here can be handed back there.
    Rect frame() const override {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
        gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
        return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(width),
                static_cast<double>(height)};
    }
    void setFrame(const Rect& frame) override {
        gtk_window_move(GTK_WINDOW(window_), static_cast<int>(frame.x), static_cast<int>(frame.y));
        // GTK rejects a size of zero or less, and the cast cuts off fractions: a width of 0.4
        // becomes 0 and is raised to 1, while 800.9 becomes 800. The window's minimum size applies
        // on top of that.
        gtk_window_resize(GTK_WINDOW(window_), std::max(1, static_cast<int>(frame.width)),
                          std::max(1, static_cast<int>(frame.height)));
    }
    std::vector<Rect> workAreas() const override {
        std::vector<Rect> areas;
        GdkDisplay* display = gdk_display_get_default();
        if (display == nullptr) {
            return areas;
        }
        // Can be null when the display names no primary monitor. Then no monitor matches below and
        // the areas keep the display's own order. With monitors A, B and C and B as the primary,
        // the result is B, A, C.
        GdkMonitor* primary = gdk_display_get_primary_monitor(display);
        const int count = gdk_display_get_n_monitors(display);
        for (int i = 0; i < count; ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle area{};
            gdk_monitor_get_workarea(monitor, &area);
            const Rect rect{static_cast<double>(area.x), static_cast<double>(area.y),
                            static_cast<double>(area.width), static_cast<double>(area.height)};
            if (monitor == primary) {
                areas.insert(areas.begin(), rect);
            } else {
                areas.push_back(rect);
            }
        }
        return areas;
    }
    std::optional<WindowButtons> windowButtons() const override {
        // Gives a button's rectangle in the view, or none while it is not on screen. The position
        // comes from translating the widget's own corner (0, 0) into the view; the allocation is
        // measured from another origin, so only its size is used.
        const auto inView = [this](GtkWidget* button) -> std::optional<Rect> {
            if (!gtk_widget_get_mapped(button)) {
                return std::nullopt;
            }
            int x = 0;
            int y = 0;
            if (!gtk_widget_translate_coordinates(button, webView_, 0, 0, &x, &y)) {
                return std::nullopt;
            }
            GtkAllocation allocation{};
            gtk_widget_get_allocation(button, &allocation);
            return Rect{static_cast<double>(x), static_cast<double>(y),
                        static_cast<double>(allocation.width),
                        static_cast<double>(allocation.height)};
        };
        const auto row = inView(buttonBox_);
        // While the window is hidden the row is not mapped, and the whole answer is none. A menu
        // button that is not shown empties only its own part.
        if (!row) {
            return std::nullopt;
        }
        return WindowButtons{*row, inView(menuButton_)};
    }

private:
    // Close, minimise and maximise over the end of the page's header where the desktop wants
    // them (its gtk-decoration-layout), the window's menu over the other end or where the
    // desktop puts its menu; the page leaves room for both. A changed layout moves them.
    void buildWindowButtons(GtkOverlay* overlay) {
        buttonBox_ = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
        // Aligned to the start, the row keeps its natural height at the top; the default alignment
        // would stretch it over the full height of the page.
        gtk_widget_set_valign(buttonBox_, GTK_ALIGN_START);
        gtk_widget_set_margin_top(buttonBox_, 12);
        // The buttons refuse the keyboard focus, so a click on one does not take it away from the
        // page. The order of the calls below is provisional, as applyDecorationLayout() sorts the
        // row. The tooltips stand until setButtonTooltips() replaces them.
        const auto makeButton = [&](const char* icon, const char* tooltip, GCallback clicked) {
            GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_MENU);
            gtk_widget_set_tooltip_text(button, tooltip);
            gtk_widget_set_can_focus(button, FALSE);
            gtk_style_context_add_class(gtk_widget_get_style_context(button), "circular");
            gtk_style_context_add_class(gtk_widget_get_style_context(button), "flat");
            g_signal_connect(button, "clicked", clicked, this);
            gtk_box_pack_start(GTK_BOX(buttonBox_), button, FALSE, FALSE, 0);
            return button;
        };
        closeButton_ = makeButton("window-close-symbolic", "Close", G_CALLBACK(&onCloseClicked));
        minimizeButton_ =
            makeButton("window-minimize-symbolic", "Minimise", G_CALLBACK(&onMinimiseClicked));
        zoomButton_ =
            makeButton("window-maximize-symbolic", "Maximise", G_CALLBACK(&onZoomClicked));
        gtk_overlay_add_overlay(overlay, buttonBox_);

        menuButton_ = gtk_menu_button_new();
        gtk_button_set_image(
            GTK_BUTTON(menuButton_),
            gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_MENU));
        gtk_widget_set_tooltip_text(menuButton_, "Menu");
        gtk_widget_set_can_focus(menuButton_, FALSE);
        gtk_style_context_add_class(gtk_widget_get_style_context(menuButton_), "flat");
        gtk_widget_set_valign(menuButton_, GTK_ALIGN_START);
        gtk_widget_set_margin_top(menuButton_, 12);
        gtk_overlay_add_overlay(overlay, menuButton_);
        menu_ = gtk_menu_new();
        // A reference of our own, so that setMenu() and the destructor can use the menu without
        // relying on the button to keep it alive.
        g_object_ref_sink(menu_);
        gtk_menu_button_set_popup(GTK_MENU_BUTTON(menuButton_), menu_);

        if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr) {
            g_signal_connect(settings, "notify::gtk-decoration-layout",
                             G_CALLBACK(&onDecorationLayoutChanged), this);
        }
    }

    // Can be run repeatedly: it sets side, margins, visibility and order afresh from the current
    // setting. A missing setting is parsed as an empty string.
    void applyDecorationLayout() {
        gchar* text = nullptr;
        if (GtkSettings* settings = gtk_settings_get_default(); settings != nullptr) {
            g_object_get(settings, "gtk-decoration-layout", &text, nullptr);
        }
        const auto layout = parseDecorationLayout(text != nullptr ? text : "");
        g_free(text);
        // Both margins are written on each call, so a widget that changes sides does not keep the
        // 12 pixels of its former side.
        const auto place = [](GtkWidget* widget, bool atRight) {
            gtk_widget_set_halign(widget, atRight ? GTK_ALIGN_END : GTK_ALIGN_START);
            gtk_widget_set_margin_start(widget, atRight ? 0 : 12);
            gtk_widget_set_margin_end(widget, atRight ? 12 : 0);
        };
        place(buttonBox_, layout.buttonsAtRight);
        place(menuButton_, layout.menuAtRight);
        const std::pair<DecorationLayout::Button, GtkWidget*> buttons[] = {
            {DecorationLayout::Button::close, closeButton_},
            {DecorationLayout::Button::minimize, minimizeButton_},
            {DecorationLayout::Button::maximize, zoomButton_},
        };
        // With layout.buttons holding minimise and close, close moves to position 1, minimise to
        // position 0, and maximise is hidden. Hidden buttons stay in the box, so a later layout
        // can bring them back.
        for (const auto& [which, widget] : buttons) {
            const auto found = std::find(layout.buttons.begin(), layout.buttons.end(), which);
            gtk_widget_set_visible(widget, found != layout.buttons.end());
            if (found != layout.buttons.end()) {
                gtk_box_reorder_child(GTK_BOX(buttonBox_), widget,
                                      static_cast<int>(found - layout.buttons.begin()));
            }
        }
    }

    // GTK gives the widgets their new allocations in a later layout pass, so windowButtons() would
    // still answer the old rectangles if it were asked now. The low priority lets that pass go
    // first, and the check for a pending id folds several changes in a row into one notification.
    static void onDecorationLayoutChanged(GObject*, GParamSpec*, gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        self->applyDecorationLayout();
        // Measured again once the buttons have their new places.
        if (self->layoutIdle_ == 0) {
            self->layoutIdle_ =
                g_idle_add_full(G_PRIORITY_LOW, &afterDecorationLayout, self, nullptr);
        }
    }
    static gboolean afterDecorationLayout(gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        // Cleared before the handler runs: the source ends with this call, so the destructor must
        // not remove it again, and a layout change made by the handler can schedule a new one.
        self->layoutIdle_ = 0;
        call(self->handlers_.stateChanged);
        return G_SOURCE_REMOVE;
    }

    // Nothing thrown by the shell may unwind into GTK.
    template <typename Handler, typename... Args>
    static void call(const Handler& handler, Args&&... args) {
        // An unset handler means that nobody wants the event. The key and mouse callbacks do not
        // go through here, because they need the handler's answer and this function returns none.
        if (!handler) {
            return;
        }
        try {
            handler(std::forward<Args>(args)...);
        } catch (const std::exception& error) {
            log().error("A window event could not be handled: {}", error.what());
        } catch (...) {
            log().error("A window event could not be handled");
        }
    }

    // Takes the same route as onDelete(): the handler is asked, and nothing is hidden or closed
    // here.
    static void onCloseClicked(GtkButton*, gpointer self) {
        call(static_cast<GtkWebWindow*>(self)->handlers_.closeRequested);
    }
    static void onMinimiseClicked(GtkButton*, gpointer self) {
        gtk_window_iconify(GTK_WINDOW(static_cast<GtkWebWindow*>(self)->window_));
    }
    static void onZoomClicked(GtkButton*, gpointer self) {
        static_cast<GtkWebWindow*>(self)->toggleMaximized();
    }
    // An item for which no id is found does nothing.
    static void onMenuItem(GtkMenuItem* item, gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        if (const auto id = gtk::chosenEntryID(item, self->menuEntries_)) {
            call(self->menuActivated_, std::string_view(*id));
        }
    }
    static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer self) {
        call(static_cast<GtkWebWindow*>(self)->handlers_.closeRequested);
        // TRUE stops GTK's default, which would destroy the window and leave the later calls on
        // `window_` without one. Whether to hide it is the handler's decision.
        return TRUE;
    }
    static gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        // Stored before the handler is called, so that isIconified() and isFullscreen() already
        // give the new state when asked from inside it.
        self->state_ = event->new_window_state;
        call(self->handlers_.stateChanged);
        return FALSE;
    }
    // Serves both mapping and unmapping; the handler learns which one it was from isMapped().
    static gboolean onMapChange(GtkWidget*, GdkEvent*, gpointer self) {
        call(static_cast<GtkWebWindow*>(self)->handlers_.stateChanged);
        return FALSE;
    }
    static void onActiveChange(GObject*, GParamSpec*, gpointer self) {
        call(static_cast<GtkWebWindow*>(self)->handlers_.stateChanged);
    }
    // Carries no numbers: the handler reads frame(). FALSE matters here, since GTK's own handler
    // for this event, which carries out the resize, has to run as well.
    static gboolean onConfigure(GtkWidget*, GdkEventConfigure*, gpointer self) {
        call(static_cast<GtkWebWindow*>(self)->handlers_.geometryChanged);
        return FALSE;
    }
    // Finds the key as it would be without modifiers. On a US layout Shift+1 arrives as "!", but
    // translating the hardware key with no modifiers gives "1", with Shift reported in its own
    // flag. The event's group is passed on so that the active keyboard layout still counts. If the
    // translation fails, the event's own keysym is used.
    static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        if (!self->handlers_.keyPress) {
            return FALSE;
        }
        KeyPress press;
        guint keyval = 0;
        GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
        if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode,
                                                 static_cast<GdkModifierType>(0), event->group,
                                                 &keyval, nullptr, nullptr, nullptr)) {
            keyval = event->keyval;
        }
        press.keysym = gdk_keyval_to_lower(keyval);
        press.control = (event->state & GDK_CONTROL_MASK) != 0;
        press.shift = (event->state & GDK_SHIFT_MASK) != 0;
        press.alt = (event->state & GDK_MOD1_MASK) != 0;
        press.isModifierKey = event->is_modifier != 0;
        // Zero means the key types nothing, and the codes below 0x20 and 0x7f are control
        // characters, so `text` stays empty for them. The key "a" has the code 0x61 and gives one
        // byte, "é" with 0xe9 gives two. g_unichar_to_utf8 writes no terminator, which is why the
        // length is passed along.
        if (const gunichar c = gdk_keyval_to_unicode(press.keysym); c >= 0x20 && c != 0x7f) {
            char utf8[8] = {};
            const int length = g_unichar_to_utf8(c, utf8);
            press.text.assign(utf8, static_cast<std::size_t>(length));
        }
        try {
            return self->handlers_.keyPress(press) ? TRUE : FALSE;
        } catch (...) {
            // After an exception the key goes on to the accelerators and the page, as if it had
            // not been taken.
            return FALSE;
        }
    }
    static gboolean onButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        if (!self->handlers_.buttonPress) {
            return FALSE;
        }
        // GTK delivers a double click as a second press plus a 2BUTTON_PRESS; the extra event
        // only repeats the second press.
        if (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS) {
            // A double click thus reaches the handler as three calls, with click counts 1, 1 and
            // 2. The special event for a triple click is not passed on, though its third press is,
            // with a count of 1.
            return FALSE;
        }
        ButtonPress press;
        press.button = static_cast<int>(event->button);
        press.clickCount = event->type == GDK_2BUTTON_PRESS ? 2 : 1;
        press.x = event->x;
        press.y = event->y;
        // Borrowed from GTK and valid only during this callback. It is set for the length of the
        // handler's call, so that beginMoveDrag() can use it, and the reset stands after the try
        // block so that it also happens when the handler throws.
        self->lastButtonEvent_ = event;
        bool taken = false;
        try {
            taken = self->handlers_.buttonPress(press);
        } catch (...) {
            taken = false;
        }
        self->lastButtonEvent_ = nullptr;
        return taken ? TRUE : FALSE;
    }
    static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        // Later stages of the same load, such as committed or finished, are not reported.
        if (event == WEBKIT_LOAD_STARTED) {
            call(static_cast<GtkWebWindow*>(self)->handlers_.navigationStarted);
        }
    }
    static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer self) {
        log().error("The page's web process ended (reason {}); reloading",
                    static_cast<int>(reason));
        // The reload itself is up to the handler; nothing here starts one.
        call(static_cast<GtkWebWindow*>(self)->handlers_.webProcessTerminated);
    }
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
        // Other kinds of decision, such as those about a response, are left to WebKit's default by
        // returning FALSE. For the two kinds handled here the decision is made before returning
        // TRUE.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = webkit_uri_request_get_uri(request);
        // A null address becomes an empty one, which decideNavigation() refuses, so `uri` is not
        // null where it is handed to the desktop below.
        const std::string_view target = uri != nullptr ? uri : "";
        switch (decideNavigation(target)) {
        case NavigationDecision::allow:
            // There is no second view to put a new window in, so even one of the page's own
            // addresses is dropped when it asks for one.
            if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                webkit_policy_decision_ignore(decision);
            } else {
                webkit_policy_decision_use(decision);
            }
            return TRUE;
        case NavigationDecision::openExternally:
            // Only what the user asked for: a page script cannot open the browser by itself.
            if (webkit_navigation_action_is_user_gesture(action)) {
                GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
                GError* error = nullptr;
                if (!gtk_show_uri_on_window(GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel)
                                                                    : nullptr,
                                            uri, GDK_CURRENT_TIME, &error)) {
                    log().error("Could not open {}: {}", target,
                                error != nullptr ? error->message : "unknown error");
                    g_clear_error(&error);
                }
            }
            // Ignored whether or not the link was opened outside, so the view stays on its page
            // even if the desktop could not open the address.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case NavigationDecision::refuse:
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // Reached only with a value outside the enumeration, since the cases above all return.
        return FALSE;
    }
    static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        if (!self->handlers_.keepContextMenuItem) {
            return FALSE;
        }
        // The items are collected first and removed afterwards, because removing one while walking
        // the list would free the node the loop is standing on.
        std::vector<WebKitContextMenuItem*> drop;
        for (GList* it = webkit_context_menu_get_items(menu); it != nullptr; it = it->next) {
            auto* item = static_cast<WebKitContextMenuItem*>(it->data);
            if (!self->handlers_.keepContextMenuItem(
                    contextMenuIdentifier(webkit_context_menu_item_get_stock_action(item)))) {
                drop.push_back(item);
            }
        }
        for (auto* item : drop) {
            webkit_context_menu_remove(menu, item);
        }
        // FALSE lets WebKit show the menu with what is left; TRUE would suppress it.
        return FALSE;
    }
    // An object {a: 1} arrives as {"a":1}, while a posted string "{}" arrives with its quotes and
    // remains a string. A value that has no JSON form, such as undefined, gives null and is
    // dropped.
    static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
        auto* self = static_cast<GtkWebWindow*>(data);
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // Always as JSON: a posted string stays a string, so it is never read as an object.
        gchar* text = jsc_value_to_json(value, 0);
        if (text != nullptr) {
            // The view points into `text`, which is freed right after, so a handler that wants to
            // keep the message must copy it. call() lets no exception through, so the free is
            // reached.
            call(self->handlers_.scriptMessage, std::string_view(text));
            g_free(text);
        }
    }

    // Kept after construction because the destructor needs the message handler's name again.
    WebWindowOptions options_;
    Handlers handlers_;
    WebKitUserContentManager* contentManager_ = nullptr;
    GtkWidget* webView_ = nullptr;
    GtkWidget* window_ = nullptr;
    GtkWidget* buttonBox_ = nullptr;
    GtkWidget* closeButton_ = nullptr;
    GtkWidget* minimizeButton_ = nullptr;
    GtkWidget* zoomButton_ = nullptr;
    // Id of the pending idle callback; 0 when none is waiting.
    guint layoutIdle_ = 0;
    GtkWidget* menuButton_ = nullptr;
    GtkWidget* menu_ = nullptr;
    // The entries the menu was last filled from, used both to spot an unchanged menu and to look
    // up a chosen item.
    MenuEntries menuEntries_;
    MenuActivated menuActivated_;
    bool menuBuilt_ = false;
    GdkWindowState state_ = static_cast<GdkWindowState>(0);
    GdkEventButton* lastButtonEvent_ = nullptr;
};

} // namespace

// The window comes back built but hidden and without handlers. Events that occur before
// setHandlers() are dropped, so set the handlers before the first present() or load().
std::unique_ptr<WebWindow> makeWebWindow(WebWindowOptions options) {
    return std::make_unique<GtkWebWindow>(std::move(options));
}

} // namespace slatewick::platform::webview
