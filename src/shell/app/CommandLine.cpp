/*
 * Turns the program's arguments and one environment value into a single action with its flags, and
 * builds the help and version texts. The functions here return their results and neither print nor
 * exit; acting on them is left to the caller. Arguments are read from left to right, and the first
 * one that asks for help or version or is not recognised ends the reading.
 */
#include "shell/app/CommandLine.hpp"

#include "shell/update/BuildInformation.hpp"

#include <fmt/format.h>

namespace slatewick::shell {

CommandLine CommandLine::parse(const std::vector<std::string>& arguments,
                               const char* debugVariable) {
    CommandLine line;
    // The null test comes first because a string_view must not be built from nullptr. Other text
    // is not interpreted, so "false" turns debug logging on just as "1" does.
    line.debugLogging = debugVariable != nullptr && std::string_view(debugVariable) != "" &&
                        std::string_view(debugVariable) != "0";
    // With "--help --bogus" the result is help, with "--bogus --help" it is an error. A --debug
    // ahead of the deciding argument still counts; one after it is not read.
    for (const auto& argument : arguments) {
        if (argument == "-h" || argument == "--help") {
            line.action = Action::help;
            return line;
        }
        if (argument == "-V" || argument == "--version") {
            line.action = Action::version;
            return line;
        }
        if (argument == "-d" || argument == "--debug") {
            line.debugLogging = true;
            continue;
        }
        // Short options are not split, so "-dh" ends here as an unknown option. An empty argument
        // has no leading dash and is reported as unexpected.
        line.action = Action::error;
        line.error =
            argument.starts_with('-')
                ? fmt::format("unknown option '{}'", argument)
                : fmt::format("unexpected argument '{}' (the program opens no files)", argument);
        return line;
    }
    // Reached with no arguments or debug flags alone, so action still has its default, run.
    return line;
}

std::string CommandLine::helpText(std::string_view program) {
    // The text is a format string: a literal brace added to it has to be doubled.
    return fmt::format(
        "Usage: {} [--debug]\n"
        "\n"
        "Slatewick Nova turns an iPad connected over USB into a second screen and drawing\n"
        "tablet for this desktop. It lives in the tray (and in its window while one is open),\n"
        "finds the iPad through usbmuxd and streams the screen to it; the iPad's pencil,\n"
        "fingers and keys come back as tablet, mouse and keyboard input. One instance runs per\n"
        "user: a second start brings the running one's window forward.\n"
        "\n"
        "Options:\n"
        "  -d, --debug      write debug entries to the log as well\n"
        "  -h, --help       show this help and exit\n"
        "  -V, --version    show the version and build and exit\n"
        "\n"
        "Environment:\n"
        "  SLATEWICK_DEBUG           anything but empty or 0: as --debug\n"
        "  USBMUXD_SOCKET_ADDRESS    the usbmuxd socket (UNIX:/path or /path);\n"
        "                            default /var/run/usbmuxd\n"
        "  SLATEWICK_RESOURCE_DIR    the folder holding the window's page (DesktopUI/) and\n"
        "                            the help pages, instead of the installed ones\n"
        "  XDG_CONFIG_HOME           settings (com.tallowfen.slatewicknova.mac.plist) and the\n"
        "                            autostart entry; default ~/.config\n"
        "  XDG_CACHE_HOME            downloaded updates; default ~/.cache\n"
        "  XDG_RUNTIME_DIR           the lock that keeps a second instance from starting\n"
        "  DISPLAY, WAYLAND_DISPLAY  the desktop to show and capture (X11, or GNOME on Wayland)\n",
        program);
}

std::string CommandLine::versionText() {
    const auto& build = update::buildInformation;
    // An unofficial build 34 ends in "(build 34, not an official release)", an official one in
    // "(build 34)".
    return fmt::format("Slatewick Nova {} (build {}{})\n", build.shortVersion, build.build,
                       build.official ? "" : ", not an official release");
}

} // namespace slatewick::shell
