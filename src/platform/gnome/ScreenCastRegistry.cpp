#include "platform/gnome/ScreenCastRegistry.hpp"

#include "platform/NeverDestroyed.hpp"
#include "platform/gnome/ScreenCastSession.hpp"

#include <algorithm>

namespace slatewick::platform::gnome {

std::uint64_t ScreenCastRegistry::add(Entry entry) {
    const std::scoped_lock lock(mutex_);
    const std::uint64_t token = nextToken_++;
    entries_.emplace_back(token, std::move(entry));
    return token;
}

void ScreenCastRegistry::remove(std::uint64_t token) {
    const std::scoped_lock lock(mutex_);
    std::erase_if(entries_, [&](const auto& e) { return e.first == token; });
}

void ScreenCastRegistry::updateRect(std::uint64_t token, const DesktopRect& rect, double scale) {
    const std::scoped_lock lock(mutex_);
    for (auto& [t, entry] : entries_) {
        if (t == token) {
            entry.rect = rect;
            entry.scale = scale;
        }
    }
}

std::optional<ScreenCastRegistry::Hit> ScreenCastRegistry::showing(const DesktopRect& rect) const {
    const std::scoped_lock lock(mutex_);
    for (const auto& [token, entry] : entries_) {
        if (entry.lendsPictures && entry.rect == rect) {
            if (auto session = entry.session.lock(); session && !session->ended()) {
                return Hit{std::move(session), entry.rect, entry.scale};
            }
        }
    }
    return std::nullopt;
}

std::optional<ScreenCastRegistry::Hit> ScreenCastRegistry::at(double x, double y) const {
    {
        const std::scoped_lock lock(mutex_);
        for (const auto& [token, entry] : entries_) {
            if (entry.rect.contains(x, y)) {
                if (auto session = entry.session.lock(); session && !session->ended()) {
                    return Hit{std::move(session), entry.rect, entry.scale};
                }
            }
        }
    }
    return latest();
}

std::optional<ScreenCastRegistry::Hit> ScreenCastRegistry::latest() const {
    const std::scoped_lock lock(mutex_);
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (auto session = it->second.session.lock(); session && !session->ended()) {
            return Hit{std::move(session), it->second.rect, it->second.scale};
        }
    }
    return std::nullopt;
}

ScreenCastRegistry& ScreenCastRegistry::shared() {
    static NeverDestroyed<ScreenCastRegistry> registry;
    return *registry;
}

} // namespace slatewick::platform::gnome
