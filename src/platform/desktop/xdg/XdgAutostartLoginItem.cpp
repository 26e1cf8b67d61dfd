#include "platform/desktop/xdg/XdgAutostartLoginItem.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace slatewick::platform {

namespace {

std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// Whether a key of the main group switches the entry off.
bool entryDisablesItself(std::istream& in) {
    std::string line;
    bool inMainGroup = false;
    while (std::getline(in, line)) {
        const auto text = trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        if (text.front() == '[') {
            inMainGroup = text == "[Desktop Entry]";
            continue;
        }
        const auto equals = text.find('=');
        if (!inMainGroup || equals == std::string::npos) {
            continue;
        }
        const auto key = trimmed(std::string_view(text).substr(0, equals));
        const auto value = trimmed(std::string_view(text).substr(equals + 1));
        if ((key == "Hidden" && value == "true") ||
            (key == "X-GNOME-Autostart-enabled" && value == "false")) {
            return true;
        }
    }
    return false;
}

std::string errnoText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Replaces `target` with `text` in one rename; the data reaches the disk before the rename.
std::optional<std::string> writeAtomically(const std::filesystem::path& target,
                                           const std::string& text) {
    auto temporary = target;
    temporary += ".XXXXXX";
    std::string pattern = temporary.string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        return errnoText("cannot create " + pattern, errno);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const auto n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            ::unlink(pattern.c_str());
            return errnoText("cannot write " + pattern, error);
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp makes it private; an autostart entry is an ordinary readable file.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        ::unlink(pattern.c_str());
        return errnoText("cannot finish " + pattern, error);
    }
    ::close(fd);
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(pattern.c_str());
        return errnoText("cannot replace " + target.string(), error);
    }
    return std::nullopt;
}

} // namespace

std::filesystem::path XdgAutostartLoginItem::defaultAutostartFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') {
        return std::filesystem::path(config) / "autostart";
    }
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return std::filesystem::path(home) / ".config" / "autostart";
    }
    return {};
}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::filesystem::path autostartFolder, Program program)
    : folder_(std::move(autostartFolder)), program_(std::move(program)) {}

std::filesystem::path XdgAutostartLoginItem::entryPath() const {
    return folder_ / (program_.applicationID + ".desktop");
}

std::string XdgAutostartLoginItem::quotedExecArgument(const std::string& path) {
    // Two levels: the argument is quoted with backslash escapes, then the whole value is
    // escaped as a key-file string, which doubles every backslash again.
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += "\\\\";
        }
        quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
        if (c == '%') {
            quoted += '%';
        }
    }
    quoted += '"';
    return quoted;
}

std::string XdgAutostartLoginItem::entryText() const {
    // The entry's values are single lines; a name with a line break would end the value.
    std::string name;
    for (const char c : program_.name) {
        name += (c == '\n' || c == '\r') ? ' ' : c;
    }
    std::ostringstream text;
    text << "[Desktop Entry]\n"
         << "Type=Application\n"
         << "Name=" << name << "\n"
         << "Exec=" << quotedExecArgument(program_.executable.string()) << "\n"
         << "Terminal=false\n"
         << "X-GNOME-Autostart-enabled=true\n";
    return text.str();
}

bool XdgAutostartLoginItem::isEnabled() const {
    if (folder_.empty()) {
        return false;
    }
    std::ifstream in(entryPath());
    return in && !entryDisablesItself(in);
}

std::optional<std::string> XdgAutostartLoginItem::setEnabled(bool enabled) {
    if (folder_.empty()) {
        return "no autostart folder is known (neither XDG_CONFIG_HOME nor HOME is set)";
    }
    if (!enabled) {
        std::error_code error;
        std::filesystem::remove(entryPath(), error);
        if (error) {
            return "cannot remove " + entryPath().string() + ": " + error.message();
        }
        return std::nullopt;
    }
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) {
        return "cannot create " + folder_.string() + ": " + error.message();
    }
    return writeAtomically(entryPath(), entryText());
}

} // namespace slatewick::platform
