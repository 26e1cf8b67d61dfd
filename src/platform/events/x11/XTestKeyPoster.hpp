#pragma once

#include "platform/events/KeyEventPosting.hpp"
#include "platform/events/UntypedCharacters.hpp"
#include "platform/events/x11/XConnection.hpp"

#include <bitset>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

struct xkb_context;
struct xkb_keymap;

namespace slatewick::platform::events::x11 {

// Keys, text and wheel clicks through XTest.
//
// Text: a character the keyboard layout has (in its active group, at a level Shift or the
// third-level key reaches; never through a dead key) is typed with its own key, as a person
// would. Only the others borrow a spare keycode (one the keyboard map leaves empty), mapped to
// the character's keysym. A client translates a key with the map it holds when it reads the key,
// which may be later than the server took it, so a borrowed key keeps its symbol: the next
// character of the same symbol reuses it, and a key is remapped only once it has rested for
// spareKeyRest since its last use, the least recently used first (typing waits for that when
// every spare key is younger). Borrowed keys are given back by returnBorrowedKeys and when the
// poster goes. The keyboard map and the active group are re-read when the server says they
// changed. A character that cannot be typed (no spare key at all) is counted and logged when the
// stretch of typing finishes. Not thread-safe: the keyboard injector serialises its calls.
class XTestKeyPoster final : public KeyEventPosting {
public:
    // Pixels of fine scrolling worth one wheel click.
    static constexpr std::int32_t pixelsPerWheelClick = 40;
    static constexpr std::chrono::milliseconds defaultSpareKeyRest{1000};

    explicit XTestKeyPoster(std::shared_ptr<const XConnection> connection,
                            std::chrono::milliseconds spareKeyRest = defaultSpareKeyRest);
    ~XTestKeyPoster() override;
    XTestKeyPoster(const XTestKeyPoster&) = delete;
    XTestKeyPoster& operator=(const XTestKeyPoster&) = delete;

    bool postKey(std::uint16_t macKeyCode, bool down, KeyModifiers modifiers) override;
    void holdModifiers(KeyModifiers modifiers) override;
    void typeCharacter(std::string_view utf8) override;
    void finishTyping() override;
    void returnBorrowedKeys() override;
    void scroll(std::int32_t deltaX, std::int32_t deltaY, KeyModifiers modifiers) override;

    // Characters typeCharacter could not type since this poster was made.
    std::uint64_t untypedCount() const { return untyped_.total(); }
    // Spare keycodes text can borrow; keycodes borrowed now.
    std::size_t spareKeyCount() const { return spare_.size(); }
    std::size_t borrowedKeyCount() const { return borrowed_.size(); }

private:
    using Clock = std::chrono::steady_clock;
    // A key of the layout and the levels' modifier keys it needs held.
    struct LayoutKey {
        std::uint8_t keycode = 0;
        bool shift = false;
        bool levelThree = false;
    };
    struct Borrowed {
        std::uint32_t keysym = 0;
        Clock::time_point lastUsed;
    };
    void loadKeymap();
    void buildLayoutTable();
    void readPendingEvents();
    // Whether every keycode of the range is a spare one (a change there leaves the layout).
    bool onlySpare(std::uint32_t first, std::uint32_t count) const;
    // 0 when the layout has no key for the keysym.
    std::uint8_t keycodeFor(std::uint32_t keysym) const;
    void syncModifiers(KeyModifiers wanted);
    // Where the code point goes, borrowing a spare keycode if need be; nothing when none is
    // free at all.
    std::optional<LayoutKey> strokeFor(char32_t codePoint);
    std::optional<std::uint8_t> borrowFor(std::uint32_t keysym);
    void type(const LayoutKey& key);
    void restore(std::uint8_t keycode);
    void clicks(std::int32_t& remainder, std::int32_t delta, std::uint8_t positive,
                std::uint8_t negative);

    std::shared_ptr<const XConnection> connection_;
    std::chrono::milliseconds spareKeyRest_;
    xkb_context* context_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    std::int32_t deviceID_ = -1;
    std::uint8_t xkbEvent_ = 0;
    std::uint32_t group_ = 0;
    std::uint32_t lockedMods_ = 0;
    // By code point.
    std::unordered_map<char32_t, LayoutKey> layout_;
    std::vector<std::uint8_t> spare_;
    std::bitset<256> isSpare_;
    // The core keyboard map, for when the server has no keyboard extension.
    std::uint8_t minKeycode_ = 8;
    std::uint8_t keysymsPerKeycode_ = 0;
    std::vector<std::uint32_t> coreKeysyms_;
    std::map<std::uint8_t, Borrowed> borrowed_;
    std::unordered_map<std::uint32_t, std::uint8_t> borrowedFor_;
    std::uint8_t controlKey_ = 0;
    std::uint8_t altKey_ = 0;
    std::uint8_t shiftKey_ = 0;
    std::uint8_t levelThreeKey_ = 0;
    KeyModifiers held_;
    std::int32_t remainderX_ = 0;
    std::int32_t remainderY_ = 0;
    UntypedCharacters untyped_;
};

} // namespace slatewick::platform::events::x11
