// Arbitrary archive entry lists against the rules that decide whether an archive may be
// unpacked. Input: one entry per line, a kind letter (f file, d folder, l link, h hard link,
// o other) followed by the path, and for a link a tab and its target. Whatever the rules admit
// is checked against a model of the file system that follows links the way the kernel does:
// no link may lead above the folder and no entry may lie below a link.
#include "platform/update/ArchiveEntryRules.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using slatewick::platform::update::ArchiveEntry;
using slatewick::platform::update::ArchiveEntryRules;
using Path = std::vector<std::string>;

std::deque<std::string> split(std::string_view text) {
    std::deque<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto slash = text.find('/', start);
        const auto end = slash == std::string_view::npos ? text.size() : slash;
        parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Follows the target from the link's folder; true when the walk leaves the folder.
bool escapes(const std::map<Path, std::string>& links, Path current, std::string_view target) {
    if (!target.empty() && target.front() == '/') {
        return true;
    }
    auto parts = split(target);
    int hops = 0;
    while (!parts.empty()) {
        const auto part = parts.front();
        parts.pop_front();
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == "..") {
            if (current.empty()) {
                return true;
            }
            current.pop_back();
            continue;
        }
        current.push_back(part);
        const auto link = links.find(current);
        if (link == links.end()) {
            continue;
        }
        if (++hops > 40) {
            return false; // a loop: the kernel gives up, nothing is reached
        }
        if (!link->second.empty() && link->second.front() == '/') {
            return true;
        }
        current.pop_back();
        auto more = split(link->second);
        parts.insert(parts.begin(), more.begin(), more.end());
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<ArchiveEntry> entries;
    std::size_t start = 0;
    while (start < text.size() && entries.size() < 64) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        const auto line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty()) {
            continue;
        }
        ArchiveEntry entry;
        switch (line.front()) {
        case 'd':
            entry.kind = ArchiveEntry::Kind::directory;
            break;
        case 'l':
            entry.kind = ArchiveEntry::Kind::symbolicLink;
            break;
        case 'h':
            entry.isHardLink = true;
            break;
        case 'o':
            entry.kind = ArchiveEntry::Kind::other;
            break;
        default:
            break;
        }
        auto rest = line.substr(1);
        const auto tab = rest.find('\t');
        entry.path = std::string(rest.substr(0, tab));
        if (tab != std::string_view::npos) {
            entry.linkTarget = std::string(rest.substr(tab + 1));
        }
        entries.push_back(std::move(entry));
    }
    if (!ArchiveEntryRules::admits(entries)) {
        return 0;
    }
    std::map<Path, std::string> links;
    std::vector<Path> paths;
    for (const auto& entry : entries) {
        const auto parts = ArchiveEntryRules::components(entry.path);
        if (!parts) {
            std::abort(); // admitted an unsafe name
        }
        if (entry.kind == ArchiveEntry::Kind::symbolicLink) {
            links[*parts] = entry.linkTarget;
        }
        paths.push_back(*parts);
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (std::size_t depth = 1; depth < paths[i].size(); ++depth) {
            if (links.contains(Path(paths[i].begin(), paths[i].begin() + depth))) {
                std::abort(); // written through a link
            }
        }
        if (entries[i].kind == ArchiveEntry::Kind::symbolicLink &&
            escapes(links, Path(paths[i].begin(), paths[i].end() - 1), entries[i].linkTarget)) {
            std::abort(); // a link that leads out
        }
    }
    return 0;
}
