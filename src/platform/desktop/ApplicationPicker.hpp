#pragma once

#include <functional>
#include <optional>
#include <string>

namespace slatewick::platform {

// A dialog in which the user picks one installed application.
class ApplicationPicker {
public:
    struct Choice {
        // The application's name; empty when the chosen item is not a usable application.
        std::string name;
        // The application's id; empty when the chosen item is not a usable application.
        std::string applicationID;
    };
    // Called once on the main thread: the choice, or nothing when the user cancelled.
    using Completion = std::function<void(std::optional<Choice>)>;

    virtual ~ApplicationPicker() = default;

    // Main thread. Shows the dialog over the main window and returns at once. Answers false,
    // and never calls the completion, when the dialog cannot be shown (no main window).
    virtual bool present(Completion completion) = 0;
};

} // namespace slatewick::platform
