#pragma once

#include "platform/update/Updater.hpp"

#include <functional>
#include <string>

namespace slatewick::platform::update {

struct UpdatePromptTexts {
    std::string title;
    // "{version}" is replaced by the release's display version.
    std::string message;
    std::string install;
    std::string skip;
    std::string later;
};

// Asks before installing, in a small non-modal GTK dialog on the main loop. One question at a
// time: a new one answers an open one with dismiss. Closing the window counts as later.
class GtkUpdatePrompt final : public UpdatePrompt {
public:
    explicit GtkUpdatePrompt(UpdatePromptTexts texts);
    // Closes an open dialog without answering it.
    ~GtkUpdatePrompt() override;
    GtkUpdatePrompt(const GtkUpdatePrompt&) = delete;
    GtkUpdatePrompt& operator=(const GtkUpdatePrompt&) = delete;

    // Whether GTK can open windows here (a display is reachable).
    static bool initialiseToolkit();

    void ask(const UpdateRelease& release, std::function<void(UpdateChoice)> answer) override;

    bool isShowing() const { return dialog_ != nullptr; }
    // The dialog's text and button labels, in order; empty when none is open.
    std::string shownText() const;
    // Clicks the button of that choice in the open dialog, as the user would.
    bool click(UpdateChoice choice);

private:
    static void responded(void* dialog, int response, void* self) noexcept;
    void close();

    UpdatePromptTexts texts_;
    void* dialog_ = nullptr;
    std::function<void(UpdateChoice)> answer_;
};

} // namespace slatewick::platform::update
