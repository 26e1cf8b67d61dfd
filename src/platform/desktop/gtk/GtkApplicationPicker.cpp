#include "platform/desktop/gtk/GtkApplicationPicker.hpp"

#include "platform/Log.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

namespace slatewick::platform::gtk {
namespace {

const Log& log() {
    static const Log instance{"com.tallowfen.slatewicknova.mac", "ApplicationPicker"};
    return instance;
}

enum Column : int { iconColumn, nameColumn, applicationColumn, columnCount };

struct Listed {
    GAppInfo* application; // owned by the list g_app_info_get_all returned
    std::string name;
    std::string sortKey;
};

// The applications the desktop would show in its menus, by name as a person reads them.
GtkListStore* makeApplicationStore() {
    GList* all = g_app_info_get_all();
    std::vector<Listed> listed;
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* application = G_APP_INFO(item->data);
        const char* name = g_app_info_get_display_name(application);
        if (!g_app_info_should_show(application) || name == nullptr) {
            continue;
        }
        gchar* valid = g_utf8_make_valid(name, -1);
        gchar* folded = g_utf8_casefold(valid, -1);
        gchar* key = g_utf8_collate_key(folded, -1);
        listed.push_back({application, valid, key});
        g_free(key);
        g_free(folded);
        g_free(valid);
    }
    std::stable_sort(listed.begin(), listed.end(),
                     [](const Listed& a, const Listed& b) { return a.sortKey < b.sortKey; });
    GtkListStore* store =
        gtk_list_store_new(columnCount, G_TYPE_ICON, G_TYPE_STRING, G_TYPE_APP_INFO);
    for (const Listed& entry : listed) {
        gtk_list_store_insert_with_values(
            store, nullptr, -1, iconColumn, g_app_info_get_icon(entry.application), nameColumn,
            entry.name.c_str(), applicationColumn, entry.application, -1);
    }
    g_list_free_full(all, g_object_unref);
    return store;
}

ApplicationPicker::Choice choiceFor(GAppInfo* application, std::string name) {
    const char* id = g_app_info_get_id(application);
    std::string_view applicationID = id != nullptr ? id : "";
    constexpr std::string_view suffix = ".desktop";
    if (applicationID.ends_with(suffix)) {
        applicationID.remove_suffix(suffix.size());
    }
    if (applicationID.empty()) {
        return {};
    }
    return {std::move(name), std::string(applicationID)};
}

} // namespace

struct GtkApplicationPicker::Dialog {
    GtkApplicationPicker* owner = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* list = nullptr;
    Completion completion;

    Dialog(GtkApplicationPicker* picker, GtkWindow* parent, Completion done)
        : owner(picker), completion(std::move(done)) {
        window = gtk_dialog_new_with_buttons(
            "Choose an Application", parent,
            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
            "_Cancel", GTK_RESPONSE_CANCEL, "C_hoose", GTK_RESPONSE_ACCEPT, nullptr);
        gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
        gtk_window_set_default_size(GTK_WINDOW(window), 420, 480);

        GtkListStore* store = makeApplicationStore();
        list = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
        g_object_unref(store);
        gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(list), FALSE);
        gtk_tree_view_set_search_column(GTK_TREE_VIEW(list), nameColumn);
        GtkTreeViewColumn* column = gtk_tree_view_column_new();
        GtkCellRenderer* icon = gtk_cell_renderer_pixbuf_new();
        g_object_set(icon, "stock-size", GTK_ICON_SIZE_DND, nullptr);
        gtk_tree_view_column_pack_start(column, icon, FALSE);
        gtk_tree_view_column_add_attribute(column, icon, "gicon", iconColumn);
        GtkCellRenderer* text = gtk_cell_renderer_text_new();
        gtk_tree_view_column_pack_start(column, text, TRUE);
        gtk_tree_view_column_add_attribute(column, text, "text", nameColumn);
        gtk_tree_view_append_column(GTK_TREE_VIEW(list), column);

        GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                       GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
        gtk_container_add(GTK_CONTAINER(scrolled), list);
        GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(window));
        gtk_box_pack_start(GTK_BOX(content), scrolled, TRUE, TRUE, 0);

        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
        gtk_tree_selection_set_mode(selection, GTK_SELECTION_BROWSE);
        updateChooseButton(selection, this);
        g_signal_connect(selection, "changed", G_CALLBACK(&updateChooseButton), this);
        // A double click or Enter on a row chooses it.
        g_signal_connect(list, "row-activated", G_CALLBACK(&onRowActivated), this);
        g_signal_connect(window, "response", G_CALLBACK(&onResponse), this);
        // The dialog also goes with its parent window, without a response.
        g_signal_connect(window, "destroy", G_CALLBACK(&onDestroyed), this);
        gtk_widget_show_all(window);
        gtk_window_present(GTK_WINDOW(window));
    }

    ~Dialog() { closeWindow(); }
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Lets go of the widgets; the dialog's window, or null when already let go.
    GtkWidget* detach() {
        if (window == nullptr) {
            return nullptr;
        }
        g_signal_handlers_disconnect_by_data(gtk_tree_view_get_selection(GTK_TREE_VIEW(list)),
                                             this);
        g_signal_handlers_disconnect_by_data(list, this);
        g_signal_handlers_disconnect_by_data(window, this);
        list = nullptr;
        return std::exchange(window, nullptr);
    }

    void closeWindow() {
        if (GtkWidget* closing = detach()) {
            gtk_widget_destroy(closing);
        }
    }

    std::optional<Choice> selectedChoice() const {
        GtkTreeModel* model = nullptr;
        GtkTreeIter row;
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(list));
        if (!gtk_tree_selection_get_selected(selection, &model, &row)) {
            return std::nullopt;
        }
        GAppInfo* application = nullptr;
        gchar* name = nullptr;
        gtk_tree_model_get(model, &row, applicationColumn, &application, nameColumn, &name, -1);
        std::optional<Choice> choice;
        if (application != nullptr) {
            choice = choiceFor(application, name != nullptr ? name : "");
            g_object_unref(application);
        }
        g_free(name);
        return choice;
    }

    // Ends the dialog and hands the answer over. The completion may destroy the picker, and
    // this with it, so it is called last.
    static void finish(Dialog* self, std::optional<Choice> choice) {
        Completion completion = std::move(self->completion);
        self->owner->dialog_.reset();
        try {
            if (completion) {
                completion(std::move(choice));
            }
        } catch (const std::exception& error) {
            log().error("The chosen application could not be taken: {}", error.what());
        } catch (...) {
            log().error("The chosen application could not be taken");
        }
    }

    static void onResponse(GtkDialog*, gint response, gpointer data) {
        auto* self = static_cast<Dialog*>(data);
        std::optional<Choice> choice;
        if (response == GTK_RESPONSE_ACCEPT) {
            try {
                choice = self->selectedChoice();
            } catch (...) {
                choice.reset();
            }
        }
        finish(self, std::move(choice));
    }

    static void onDestroyed(GtkWidget*, gpointer data) {
        auto* self = static_cast<Dialog*>(data);
        // Already going: the toolkit frees it, not closeWindow.
        self->detach();
        finish(self, std::nullopt);
    }

    // The activated row is not always the selected one (a row activated by the keyboard or an
    // assistive tool), and it is the one meant.
    static void onRowActivated(GtkTreeView* view, GtkTreePath* path, GtkTreeViewColumn*,
                               gpointer data) {
        gtk_tree_selection_select_path(gtk_tree_view_get_selection(view), path);
        gtk_dialog_response(GTK_DIALOG(static_cast<Dialog*>(data)->window), GTK_RESPONSE_ACCEPT);
    }

    static void updateChooseButton(GtkTreeSelection* selection, gpointer data) {
        auto* self = static_cast<Dialog*>(data);
        gtk_dialog_set_response_sensitive(GTK_DIALOG(self->window), GTK_RESPONSE_ACCEPT,
                                          gtk_tree_selection_count_selected_rows(selection) > 0);
    }
};

GtkApplicationPicker::GtkApplicationPicker() = default;

GtkApplicationPicker::~GtkApplicationPicker() = default;

bool GtkApplicationPicker::present(Completion completion) {
    if (dialog_ != nullptr) {
        gtk_window_present(GTK_WINDOW(dialog_->window));
        return false;
    }
    GApplication* application = g_application_get_default();
    if (application == nullptr || !GTK_IS_APPLICATION(application)) {
        return false;
    }
    GtkWindow* parent = gtk_application_get_active_window(GTK_APPLICATION(application));
    if (parent == nullptr) {
        return false;
    }
    dialog_ = std::make_unique<Dialog>(this, parent, std::move(completion));
    return true;
}

} // namespace slatewick::platform::gtk
