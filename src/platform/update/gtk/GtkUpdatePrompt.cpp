/*
 * Puts the question about a release into a GTK dialog and passes the choice to a callback. ask
 * stores the dialog and the callback; a button press or a closed window then comes back through
 * the response signal to responded, which empties both before it calls the answer. close is the
 * single place where a dialog is taken down. GTK must be initialised before ask, and calls belong
 * on the thread that runs the main loop.
 */
#include "platform/update/gtk/GtkUpdatePrompt.hpp"

#include <gtk/gtk.h>

namespace slatewick::platform::update {
namespace {

// Response ids of our buttons; GTK's own ids are negative.
constexpr int responseFor(UpdateChoice choice) {
    // Gives 100 for skip, 101 for install and 102 for dismiss.
    return 100 + static_cast<int>(choice);
}

UpdateChoice choiceFor(int response) {
    switch (response) {
    case responseFor(UpdateChoice::install):
        return UpdateChoice::install;
    case responseFor(UpdateChoice::skip):
        return UpdateChoice::skip;
    // Closing the window sends GTK's negative delete-event response, which lands here like the
    // later button.
    default:
        return UpdateChoice::dismiss;
    }
}

std::string withVersion(std::string text, const std::string& version) {
    // Only the first placeholder is replaced; 9 is the length of "{version}". A text without one
    // stays as it is.
    if (const auto at = text.find("{version}"); at != std::string::npos) {
        text.replace(at, 9, version);
    }
    return text;
}

} // namespace

GtkUpdatePrompt::GtkUpdatePrompt(UpdatePromptTexts texts) : texts_(std::move(texts)) {}

GtkUpdatePrompt::~GtkUpdatePrompt() {
    answer_ = nullptr;
    close();
}

bool GtkUpdatePrompt::initialiseToolkit() {
    return gtk_init_check(nullptr, nullptr) != FALSE;
}

void GtkUpdatePrompt::ask(const UpdateRelease& release, std::function<void(UpdateChoice)> answer) {
    if (dialog_ != nullptr) {
        // The click emits the response signal synchronously, so the earlier question is answered
        // and its dialog gone before the new one is built.
        click(UpdateChoice::dismiss);
    }
    // The "%s" format keeps a percent sign in the message from being read as a conversion.
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s",
        withVersion(texts_.message, release.displayVersion).c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), texts_.title.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), texts_.skip.c_str(), responseFor(UpdateChoice::skip),
                           texts_.later.c_str(), responseFor(UpdateChoice::dismiss),
                           texts_.install.c_str(), responseFor(UpdateChoice::install), nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), responseFor(UpdateChoice::install));
    g_signal_connect(dialog, "response", G_CALLBACK(&GtkUpdatePrompt::responded), this);
    dialog_ = dialog;
    answer_ = std::move(answer);
    gtk_widget_show_all(dialog);
}

void GtkUpdatePrompt::responded(void*, int response, void* self) noexcept {
    auto& prompt = *static_cast<GtkUpdatePrompt*>(self);
    // The answer is moved out and the dialog closed before the call, so the answer may ask a new
    // question at once. Nothing in the prompt is touched after the call, so it may also destroy
    // the prompt.
    auto answer = std::move(prompt.answer_);
    prompt.answer_ = nullptr;
    prompt.close();
    if (answer) {
        try {
            answer(choiceFor(response));
        } catch (...) {
            // The updater's answer handler does not throw; a GTK signal must never see one.
        }
    }
}

void GtkUpdatePrompt::close() {
    if (dialog_ != nullptr) {
        auto* dialog = static_cast<GtkWidget*>(dialog_);
        dialog_ = nullptr;
        // Disconnecting first ensures that destroying the dialog cannot call back into this
        // object.
        g_signal_handlers_disconnect_by_data(dialog, this);
        gtk_widget_destroy(dialog);
    }
}

std::string GtkUpdatePrompt::shownText() const {
    if (dialog_ == nullptr) {
        return {};
    }
    std::string text;
    gchar* message = nullptr;
    // g_object_get hands out a copy of the string, which must be freed here.
    g_object_get(dialog_, "text", &message, nullptr);
    if (message != nullptr) {
        text = message;
        g_free(message);
    }
    // Labels follow the order in which ask adds the buttons, each after a bar:
    // message|skip|later|install.
    for (const auto choice : {UpdateChoice::skip, UpdateChoice::dismiss, UpdateChoice::install}) {
        GtkWidget* button =
            gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), responseFor(choice));
        if (button != nullptr) {
            text += std::string("|") + gtk_button_get_label(GTK_BUTTON(button));
        }
    }
    return text;
}

bool GtkUpdatePrompt::click(UpdateChoice choice) {
    if (dialog_ == nullptr) {
        return false;
    }
    GtkWidget* button =
        gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog_), responseFor(choice));
    if (button == nullptr) {
        return false;
    }
    gtk_button_clicked(GTK_BUTTON(button));
    return true;
}

} // namespace slatewick::platform::update
