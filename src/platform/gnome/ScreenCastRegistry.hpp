#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace slatewick::platform::gnome {

class ScreenCastSession;

// A rectangle of the desktop in logical pixels.
struct DesktopRect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;

    bool contains(double px, double py) const {
        return px >= static_cast<double>(x) && py >= static_cast<double>(y) &&
               px < static_cast<double>(x + width) && py < static_cast<double>(y + height);
    }
    friend bool operator==(const DesktopRect&, const DesktopRect&) = default;
};

// The live sessions of this process and the desktop area each one shows: capture finds the
// stream of a virtual display here (the compositor keeps the monitor only while that stream has
// a consumer), input finds the session whose stream covers a point (a virtual display's, or the
// recording a mirror capture made of a monitor). Safe from any thread.
class ScreenCastRegistry {
public:
    // rect is in desktop (logical) coordinates; scale is the stream's pixels per unit of it.
    struct Entry {
        std::weak_ptr<ScreenCastSession> session;
        std::string connector;
        DesktopRect rect;
        // A capture's own recording of a monitor ends with that capture: it takes input for
        // its area, but no other capture may borrow its pictures.
        bool lendsPictures = true;
        double scale = 1;
    };
    struct Hit {
        std::shared_ptr<ScreenCastSession> session;
        DesktopRect rect;
        double scale = 1;
    };

    // Returns a token for remove.
    std::uint64_t add(Entry entry);
    void remove(std::uint64_t token);
    void updateRect(std::uint64_t token, const DesktopRect& rect, double scale);

    // The session showing exactly this area whose pictures may be borrowed.
    std::optional<Hit> showing(const DesktopRect& rect) const;
    // The session whose area holds the point; else the most recent one, so that buttons and
    // keys still reach the compositor.
    std::optional<Hit> at(double x, double y) const;
    std::optional<Hit> latest() const;

    static ScreenCastRegistry& shared();

private:
    mutable std::mutex mutex_;
    std::uint64_t nextToken_ = 1;
    std::vector<std::pair<std::uint64_t, Entry>> entries_;
};

} // namespace slatewick::platform::gnome
