#include "platform/activewindow/DesktopEntryIndex.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace slatewick::platform {

namespace {

// A desktop file bigger than this is not one; it is skipped rather than read.
constexpr std::uintmax_t maxDesktopFileSize = 1 << 20;

std::string lowered(std::string_view text) {
    std::string out(text);
    std::ranges::transform(out, out.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return !a.empty() && a.size() == b.size() && lowered(a) == lowered(b);
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::vector<std::string> splitPath(const char* value) {
    std::vector<std::string> parts;
    std::string_view rest = value;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const auto part = rest.substr(0, colon);
        if (!part.empty()) {
            parts.emplace_back(part);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    return parts;
}

std::filesystem::file_time_type stampOf(const std::filesystem::path& folder) {
    std::error_code error;
    const auto stamp = std::filesystem::last_write_time(folder, error);
    return error ? std::filesystem::file_time_type::min() : stamp;
}

std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error || size > maxDesktopFileSize) {
        return std::nullopt;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::vector<std::filesystem::path> DesktopEntryIndex::applicationFolders() {
    std::vector<std::filesystem::path> folders;
    if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && *dataHome) {
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    }
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    const auto dirs = splitPath(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    for (const auto& dir : dirs) {
        folders.emplace_back(std::filesystem::path(dir) / "applications");
    }
    return folders;
}

DesktopEntryIndex::DesktopEntryIndex(std::vector<std::filesystem::path> folders)
    : folders_(std::move(folders)) {}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::parse(std::string_view text,
                                                                 std::string id) {
    Entry entry{std::move(id), {}, {}};
    bool inGroup = false;
    bool sawGroup = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = trimmed(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) {
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const auto key = trimmed(line.substr(0, equals));
        const auto value = trimmed(line.substr(equals + 1));
        if (key == "Name") {
            entry.name = value;
        } else if (key == "StartupWMClass") {
            entry.startupWMClass = value;
        } else if (key == "Hidden" && value == "true") {
            return std::nullopt;
        }
    }
    if (!sawGroup) {
        return std::nullopt;
    }
    return entry;
}

void DesktopEntryIndex::refreshIfChanged() {
    std::vector<std::filesystem::file_time_type> stamps;
    stamps.reserve(folders_.size());
    for (const auto& folder : folders_) {
        stamps.push_back(stampOf(folder));
    }
    if (loaded_ && stamps == stamps_) {
        return;
    }
    stamps_ = std::move(stamps);
    loaded_ = true;
    entries_.clear();
    // An id found in an earlier folder hides the same id further down the path.
    std::set<std::string> seen;
    for (const auto& folder : folders_) {
        std::error_code error;
        std::filesystem::recursive_directory_iterator it(
            folder, std::filesystem::directory_options::skip_permission_denied, error);
        if (error) {
            continue;
        }
        std::vector<std::pair<std::string, std::filesystem::path>> found;
        for (const std::filesystem::recursive_directory_iterator end; it != end;
             it.increment(error)) {
            if (error) {
                break;
            }
            const auto& path = it->path();
            if (path.extension() != ".desktop" || !it->is_regular_file(error)) {
                continue;
            }
            auto relative = path.lexically_relative(folder).replace_extension().string();
            std::ranges::replace(relative, '/', '-');
            found.emplace_back(std::move(relative), path);
        }
        // Directory order is arbitrary; sorted, the first match is the same on every run.
        std::ranges::sort(found);
        for (auto& [id, path] : found) {
            if (!seen.insert(id).second) {
                continue;
            }
            if (const auto text = readSmallFile(path)) {
                if (auto entry = parse(*text, id)) {
                    entries_.push_back(std::move(*entry));
                }
            }
        }
    }
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::match(std::string_view wmInstance,
                                                                 std::string_view wmClass) {
    if (wmInstance.empty() && wmClass.empty()) {
        return std::nullopt;
    }
    refreshIfChanged();
    const auto matchesClass = [&](std::string_view text) {
        return equalsIgnoringCase(text, wmClass) || equalsIgnoringCase(text, wmInstance);
    };
    const auto lastPart = [](std::string_view id) {
        const auto dot = id.rfind('.');
        return dot == std::string_view::npos ? id : id.substr(dot + 1);
    };
    for (const auto& entry : entries_) {
        if (matchesClass(entry.startupWMClass)) {
            return entry;
        }
    }
    for (const auto& entry : entries_) {
        if (matchesClass(entry.id)) {
            return entry;
        }
    }
    for (const auto& entry : entries_) {
        if (matchesClass(lastPart(entry.id))) {
            return entry;
        }
    }
    return std::nullopt;
}

} // namespace slatewick::platform
