#include "platform/update/ArchiveEntryRules.hpp"

#include <algorithm>
#include <set>

namespace slatewick::platform::update {
namespace {

using Components = std::vector<std::string>;

std::vector<std::string_view> split(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto slash = path.find('/', start);
        const auto end = slash == std::string_view::npos ? path.size() : slash;
        parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isPrefix(const Components& prefix, const Components& path) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// Where a link's target leads, as components below the folder; nothing when it is absolute,
// climbs above the folder or passes through one of the links.
std::optional<Components> resolveTarget(const Components& link, std::string_view target,
                                        const std::set<Components>& links) {
    if (target.empty() || target.front() == '/') {
        return std::nullopt;
    }
    Components resolved(link.begin(), link.end() - 1);
    for (const auto part : split(target)) {
        if (part.empty() || part == ".") {
            continue;
        }
        // Going on from a link would make this lexical walk differ from what the file system
        // does; a link as the target's last component is fine, it resolves inside on its own.
        if (!resolved.empty() && links.contains(resolved)) {
            return std::nullopt;
        }
        if (part == "..") {
            if (resolved.empty()) {
                return std::nullopt;
            }
            resolved.pop_back();
            continue;
        }
        resolved.emplace_back(part);
    }
    return resolved;
}

} // namespace

std::optional<std::vector<std::string>> ArchiveEntryRules::components(std::string_view path) {
    if (path.empty() || path.front() == '/') {
        return std::nullopt;
    }
    Components result;
    for (const auto part : split(path)) {
        if (part == "..") {
            return std::nullopt;
        }
        if (!part.empty() && part != ".") {
            result.emplace_back(part);
        }
    }
    return result;
}

bool ArchiveEntryRules::admits(const std::vector<ArchiveEntry>& entries) {
    std::vector<Components> paths;
    std::set<Components> links;
    for (const auto& entry : entries) {
        auto parts = components(entry.path);
        if (!parts || entry.isHardLink || entry.kind == ArchiveEntry::Kind::other) {
            return false;
        }
        // Only the folder itself ("./") may have no components.
        if (parts->empty() && entry.kind != ArchiveEntry::Kind::directory) {
            return false;
        }
        if (entry.kind == ArchiveEntry::Kind::symbolicLink) {
            links.insert(*parts);
        }
        paths.push_back(std::move(*parts));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        for (const auto& link : links) {
            // Below a link, or a second entry at a link's place.
            const bool isThisLink =
                entries[i].kind == ArchiveEntry::Kind::symbolicLink && paths[i] == link;
            if (isPrefix(link, paths[i]) && !isThisLink) {
                return false;
            }
        }
        if (entries[i].kind != ArchiveEntry::Kind::symbolicLink) {
            continue;
        }
        const auto target = resolveTarget(paths[i], entries[i].linkTarget, links);
        if (!target) {
            return false;
        }
    }
    return true;
}

} // namespace slatewick::platform::update
