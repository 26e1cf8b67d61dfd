#pragma once

#include "platform/gnome/PipeWireFrameSource.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

typedef struct _GVariant GVariant;

namespace slatewick::platform::gnome {

class MutterBus;

// One remote-desktop session of the compositor with its linked screen-cast session and one
// stream, consumed by a PipeWireFrameSource. The remote-desktop session is made first and owns
// Start and Stop (the linked screen-cast session refuses them); input for the stream's area goes
// through it too.
class ScreenCastSession {
public:
    // A new monitor of this size that the desktop extends onto.
    struct VirtualMonitor {
        int width = 0;
        int height = 0;
    };
    // An existing monitor, by connector.
    struct ExistingMonitor {
        std::string connector;
        int width = 0;
        int height = 0;
    };
    // Called at most once, on a thread of the bus or of PipeWire, when the compositor ends the
    // session or its stream; never after the destructor returns.
    using EndHandler = std::function<void(const std::string& reason)>;

    // Blocks until the stream's PipeWire node is known and the consumer connected; throws
    // MutterError.
    ScreenCastSession(std::shared_ptr<MutterBus> bus, const VirtualMonitor& monitor,
                      bool embedCursor, EndHandler onEnded);
    ScreenCastSession(std::shared_ptr<MutterBus> bus, const ExistingMonitor& monitor,
                      bool embedCursor, EndHandler onEnded);
    // Stops the session; the compositor removes a virtual monitor with it.
    ~ScreenCastSession();
    ScreenCastSession(const ScreenCastSession&) = delete;
    ScreenCastSession& operator=(const ScreenCastSession&) = delete;

    PipeWireFrameSource& frames() { return *frames_; }
    const std::string& streamPath() const { return streamPath_; }
    MutterBus& bus() const { return *bus_; }
    bool ended() const { return ended_.load(); }
    // Whether the compositor draws the cursor into the pictures; fixed for the stream's life.
    bool embedsCursor() const { return embedsCursor_; }
    // The compositor closed the session while it ran: what the desktop's own "stop sharing"
    // control does, as opposed to the compositor or its stream failing.
    bool closedByCompositor() const { return closedByCompositor_.load(); }

    // A method of the remote-desktop session (NotifyPointerMotionAbsolute, …); throws
    // MutterError.
    void notify(const char* method, GVariant* parameters) const;

private:
    void open(const char* record, GVariant* recordParameters, int width, int height);
    void end(const std::string& reason);

    std::shared_ptr<MutterBus> bus_;
    EndHandler onEnded_;
    bool embedsCursor_ = false;
    std::string remoteDesktopPath_;
    std::string screenCastPath_;
    std::string streamPath_;
    unsigned closedSubscription_ = 0;
    unsigned ownerSubscription_ = 0;
    unsigned streamSubscription_ = 0;
    bool started_ = false;
    std::unique_ptr<PipeWireFrameSource> frames_;
    // frames_ once it is made, for the handlers of other threads.
    std::atomic<PipeWireFrameSource*> liveFrames_{nullptr};
    std::atomic<bool> ended_{false};
    std::atomic<bool> closing_{false};
    std::atomic<bool> closedByCompositor_{false};
};

inline constexpr const char* remoteDesktopSessionInterface =
    "org.gnome.Mutter.RemoteDesktop.Session";

} // namespace slatewick::platform::gnome
