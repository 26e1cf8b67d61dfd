#pragma once

#include "core/ModifierMask.hpp"
#include "input/KeyboardEventInjector.hpp"
#include "platform/Log.hpp"
#include "platform/SerialQueue.hpp"
#include "protocol/CanvasGesturePacket.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace slatewick::session {

// The keyboard side of a session in the order the iPad sent it. Text, shortcut commands,
// canvas gestures and the chords of pencil actions go out one after another on a thread of
// their own, so a shortcut sent after a long text lands after its last character; pencil
// samples do not wait here. Every item is checked again when its turn comes (a text before each
// slice): it goes out only while its client is current and running, the frontmost application
// is the one it was sent to, and nothing since it arrived refused earlier input (an application
// switch, a display change, a new capture geometry, the end of the session).
//
// Waiting text is bounded in bytes and in texts. Past either bound new text is refused, with
// one log line for the burst, until what waits has gone down to half the bound.
//
// submit, refuseEarlier and setApplication are called on the main thread; the items are posted
// on the stream's thread.
class KeyboardStream {
public:
    static constexpr std::size_t maxWaitingBytes = 4 * input::KeyboardEventInjector::maxTextBytes;
    static constexpr std::size_t maxWaitingTexts = 64;
    // Shortcuts and gestures are small, but only a bound keeps a flood of them behind a long
    // text from growing without end.
    static constexpr std::size_t maxWaitingItems = 4096;
    static constexpr const char* queueLabel = "com.tallowfen.slatewicknova.typing";

    // What is known of the frontmost application: its process when the desktop tells it, else
    // its id and name (the General scenario has neither id nor process).
    struct Application {
        std::optional<std::int32_t> pid;
        std::string id;
        std::string name;

        friend bool operator==(const Application&, const Application&) = default;
    };

    struct Text {
        std::string text;
    };
    struct Shortcut {
        std::uint16_t keyCode = 0;
        core::ModifierMask modifiers;
        std::uint8_t phase = 0;
    };
    using Item = std::variant<Text, Shortcut, protocol::CanvasGesturePacket>;

    explicit KeyboardStream(input::KeyboardEventInjector& keyboard);
    // Stops the text being typed at its next slice and drops what still waits.
    ~KeyboardStream();
    KeyboardStream(const KeyboardStream&) = delete;
    KeyboardStream& operator=(const KeyboardStream&) = delete;

    // True while the client that sent an item is current and running; asked on the stream's
    // thread.
    using SenderCheck = std::function<bool()>;

    // Queues an item from this sender for the application in front now; false when it is
    // refused (a text over the size limit or past the bounds).
    bool submit(Item item, SenderCheck senderRunning);
    // Everything submitted before this call is dropped, and a text being typed stops at its next
    // slice. Waits for a slice or an item being posted, so nothing of it follows this call.
    void refuseEarlier();
    // The frontmost application changed: what waits for another one is dropped.
    void setApplication(Application application);

    // Text bytes and items submitted and not yet done with.
    std::size_t waitingTextBytes() const;
    std::size_t waitingItems() const;
    // Texts refused since construction.
    std::uint64_t refusedTexts() const;

private:
    struct Admission {
        std::uint64_t generation = 0;
        Application application;
        SenderCheck senderRunning;
    };
    struct Entry {
        Item item;
        Admission admission;
    };

    bool admitted(const Admission& admission) const;
    void post(const Entry& entry);
    void done(bool isText, std::size_t textBytes);
    // Refuses a text; says so once for a burst.
    void refuseText(std::size_t bytes, std::unique_lock<std::mutex>& lock);

    platform::Log logger_{"com.tallowfen.slatewicknova.mac", "Keyboard"};
    input::KeyboardEventInjector& keyboard_;
    mutable std::mutex mutex_;
    std::uint64_t generation_ = 0;
    Application application_;
    std::size_t waitingBytes_ = 0;
    std::size_t waitingTexts_ = 0;
    std::size_t waitingItems_ = 0;
    bool refusing_ = false;
    std::uint64_t refusedTexts_ = 0;
    // Declared last: joined first, while everything above still exists.
    platform::SerialQueue queue_{queueLabel, platform::QualityOfService::userInitiated};
};

} // namespace slatewick::session
