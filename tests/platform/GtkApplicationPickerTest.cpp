#include "platform/desktop/gtk/GtkApplicationPicker.hpp"

#include "support/GtkTestSession.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace slatewick::platform::gtk {
namespace {

using Choice = ApplicationPicker::Choice;

// Every open dialog over `parent`.
std::vector<GtkDialog*> dialogsOver(GtkWindow* parent) {
    std::vector<GtkDialog*> dialogs;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        if (GTK_IS_DIALOG(item->data) &&
            gtk_window_get_transient_for(GTK_WINDOW(item->data)) == parent) {
            dialogs.push_back(GTK_DIALOG(item->data));
        }
    }
    g_list_free(toplevels);
    return dialogs;
}

GtkTreeView* findList(GtkWidget* widget) {
    if (GTK_IS_TREE_VIEW(widget)) {
        return GTK_TREE_VIEW(widget);
    }
    GtkTreeView* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* child = children; child != nullptr && found == nullptr; child = child->next) {
            found = findList(GTK_WIDGET(child->data));
        }
        g_list_free(children);
    }
    return found;
}

std::vector<std::string> listedNames(GtkTreeView* list) {
    std::vector<std::string> names;
    GtkTreeModel* model = gtk_tree_view_get_model(list);
    GtkTreeIter row;
    for (gboolean more = gtk_tree_model_get_iter_first(model, &row); more;
         more = gtk_tree_model_iter_next(model, &row)) {
        gchar* name = nullptr;
        gtk_tree_model_get(model, &row, 1, &name, -1);
        names.emplace_back(name != nullptr ? name : "");
        g_free(name);
    }
    return names;
}

struct Answers {
    int count = 0;
    std::optional<Choice> last;
    ApplicationPicker::Completion completion() {
        return [this](std::optional<Choice> choice) {
            ++count;
            last = std::move(choice);
        };
    }
};

// A registered GTK application with one window, as the program has while its window is open.
// The installed applications are the desktop files the suite writes into the session's own
// data folder before anything reads it.
class GtkApplicationPickerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto folder = testsupport::GtkTestSession::get().dataHome() / "applications";
        const auto write = [&](const std::string& file, const std::string& lines) {
            std::ofstream(folder / file) << "[Desktop Entry]\nType=Application\nExec=true\n"
                                         << lines;
        };
        write("zeta.desktop", "Name=Zeta\n");
        write("alpha-tool.desktop", "Name=alpha\nIcon=utilities-terminal\n");
        write("org.example.Beta.desktop", "Name=Beta\n");
        write("hidden.desktop", "Name=Aardvark\nNoDisplay=true\n");
    }

    void SetUp() override {
        // A registered application is never finalised, so the process keeps one.
        static GtkApplication* const shared = [] {
            GtkApplication* application =
                gtk_application_new("org.example.PickerTest", G_APPLICATION_NON_UNIQUE);
            GError* error = nullptr;
            if (!g_application_register(G_APPLICATION(application), nullptr, &error)) {
                ADD_FAILURE() << error->message;
                g_error_free(error);
            }
            return application;
        }();
        application_ = shared;
        g_application_set_default(G_APPLICATION(application_));
    }
    void TearDown() override {
        if (window_ != nullptr) {
            gtk_widget_destroy(window_);
        }
    }

    GtkWindow* openWindow() {
        window_ = gtk_application_window_new(application_);
        gtk_widget_show(window_);
        return GTK_WINDOW(window_);
    }

    // The picker's one dialog over the window, modal.
    GtkDialog* dialog() {
        const auto dialogs = dialogsOver(GTK_WINDOW(window_));
        EXPECT_EQ(dialogs.size(), 1U);
        if (dialogs.size() != 1) {
            return nullptr;
        }
        EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialogs[0])));
        return dialogs[0];
    }

    // Presents the picker; the list of its dialog, or null (after a failure) when none shows.
    GtkTreeView* presentList(GtkApplicationPicker& picker, Answers& answers) {
        if (!picker.present(answers.completion())) {
            ADD_FAILURE() << "the picker did not present its dialog";
            return nullptr;
        }
        GtkDialog* shown = dialog();
        return shown != nullptr ? findList(GTK_WIDGET(shown)) : nullptr;
    }

    GtkApplication* application_ = nullptr;
    GtkWidget* window_ = nullptr;
};

TEST_F(GtkApplicationPickerTest, AnswersFalseWithoutAnApplicationWindow) {
    GtkApplicationPicker picker;
    Answers answers;
    EXPECT_FALSE(picker.present(answers.completion()));

    openWindow();
    g_application_set_default(nullptr);
    EXPECT_FALSE(picker.present(answers.completion()));
    EXPECT_TRUE(dialogsOver(GTK_WINDOW(window_)).empty());
    EXPECT_EQ(answers.count, 0);
}

TEST_F(GtkApplicationPickerTest, ListsShownApplicationsByNameAndAnswersTheDialogOnce) {
    GtkWindow* window = openWindow();
    struct Case {
        const char* what;
        gint response;
        int selectedRow; // -1: none
        std::optional<Choice> expected;
    };
    const Case cases[] = {
        {"cancel", GTK_RESPONSE_CANCEL, 0, std::nullopt},
        {"closed", GTK_RESPONSE_DELETE_EVENT, 1, std::nullopt},
        {"first", GTK_RESPONSE_ACCEPT, 0, Choice{"alpha", "alpha-tool"}},
        {"last", GTK_RESPONSE_ACCEPT, 2, Choice{"Zeta", "zeta"}},
        {"none selected", GTK_RESPONSE_ACCEPT, -1, std::nullopt},
    };
    GtkApplicationPicker picker;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Answers answers;
        GtkTreeView* list = presentList(picker, answers);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(listedNames(list), (std::vector<std::string>{"alpha", "Beta", "Zeta"}));
        GtkTreeSelection* selection = gtk_tree_view_get_selection(list);
        gtk_tree_selection_unselect_all(selection);
        if (c.selectedRow >= 0) {
            GtkTreePath* path = gtk_tree_path_new_from_indices(c.selectedRow, -1);
            gtk_tree_selection_select_path(selection, path);
            gtk_tree_path_free(path);
        }
        EXPECT_EQ(answers.count, 0);
        gtk_dialog_response(GTK_DIALOG(gtk_widget_get_toplevel(GTK_WIDGET(list))), c.response);
        EXPECT_EQ(answers.count, 1);
        ASSERT_EQ(answers.last.has_value(), c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(answers.last->name, c.expected->name);
            EXPECT_EQ(answers.last->applicationID, c.expected->applicationID);
        }
        EXPECT_TRUE(dialogsOver(window).empty());
    }
}

TEST_F(GtkApplicationPickerTest, DoubleClickChoosesTheRow) {
    openWindow();
    GtkApplicationPicker picker;
    Answers answers;
    GtkTreeView* list = presentList(picker, answers);
    ASSERT_NE(list, nullptr);
    GtkTreePath* path = gtk_tree_path_new_from_indices(1, -1);
    gtk_tree_view_row_activated(list, path, gtk_tree_view_get_column(list, 0));
    gtk_tree_path_free(path);
    ASSERT_EQ(answers.count, 1);
    ASSERT_TRUE(answers.last.has_value());
    EXPECT_EQ(answers.last->name, "Beta");
    EXPECT_EQ(answers.last->applicationID, "org.example.Beta");
}

TEST_F(GtkApplicationPickerTest, OneDialogAtATimeAndNoAnswerAfterThePickerGoes) {
    GtkWindow* window = openWindow();
    auto picker = std::make_unique<GtkApplicationPicker>();
    Answers first;
    Answers second;
    ASSERT_TRUE(picker->present(first.completion()));
    EXPECT_FALSE(picker->present(second.completion()));
    ASSERT_NE(dialog(), nullptr);

    picker.reset();
    EXPECT_TRUE(dialogsOver(window).empty());
    EXPECT_EQ(first.count, 0);
    EXPECT_EQ(second.count, 0);
}

TEST_F(GtkApplicationPickerTest, TheCompletionMayDestroyThePicker) {
    openWindow();
    auto picker = std::make_unique<GtkApplicationPicker>();
    int answers = 0;
    ASSERT_TRUE(picker->present([&](std::optional<Choice>) {
        ++answers;
        picker.reset();
    }));
    GtkDialog* shown = dialog();
    ASSERT_NE(shown, nullptr);
    gtk_dialog_response(shown, GTK_RESPONSE_CANCEL);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(picker, nullptr);
}

TEST_F(GtkApplicationPickerTest, ClosingTheWindowUnderTheDialogCancelsIt) {
    openWindow();
    GtkApplicationPicker picker;
    Answers answers;
    ASSERT_TRUE(picker.present(answers.completion()));
    ASSERT_NE(dialog(), nullptr);
    gtk_widget_destroy(std::exchange(window_, nullptr));
    EXPECT_EQ(answers.count, 1);
    EXPECT_FALSE(answers.last.has_value());

    // The picker can show a dialog again afterwards.
    openWindow();
    EXPECT_TRUE(picker.present(answers.completion()));
    EXPECT_NE(dialog(), nullptr);
}

} // namespace
} // namespace slatewick::platform::gtk
