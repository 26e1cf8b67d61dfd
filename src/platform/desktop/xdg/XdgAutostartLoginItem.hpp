#pragma once

#include "platform/desktop/LoginItem.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace slatewick::platform {

// Starting at login as the desktops do it: a desktop entry named after the application id in
// the user's autostart folder. Written whole into a temporary file that replaces the entry in
// one rename, so a session that starts meanwhile reads the old entry or the new one, never half
// of one; removed when switched off.
class XdgAutostartLoginItem final : public LoginItem {
public:
    struct Program {
        // "com.tallowfen.slatewicknova": the entry is "<id>.desktop".
        std::string applicationID;
        std::string name;
        // A path that stays valid across updates (the installed launcher, not a versioned
        // folder an update replaces).
        std::filesystem::path executable;
    };

    // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart; empty when neither is known.
    static std::filesystem::path defaultAutostartFolder();

    XdgAutostartLoginItem(std::filesystem::path autostartFolder, Program program);

    // Our entry exists and no key of it switches it off (Hidden, X-GNOME-Autostart-enabled).
    bool isEnabled() const override;
    std::optional<std::string> setEnabled(bool enabled) override;

    std::filesystem::path entryPath() const;
    // The entry's text.
    std::string entryText() const;

    // The Exec form of a path: quoted, the characters reserved inside quotes escaped, every
    // backslash doubled once more for the key-file string, and "%" doubled.
    static std::string quotedExecArgument(const std::string& path);

private:
    const std::filesystem::path folder_;
    const Program program_;
};

} // namespace slatewick::platform
