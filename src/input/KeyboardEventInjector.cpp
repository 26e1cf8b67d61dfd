#include "input/KeyboardEventInjector.hpp"

#include "core/DesktopModifiers.hpp"
#include "core/MacVirtualKeyCode.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <unicode/brkiter.h>
#include <unicode/utext.h>
#include <vector>

namespace slatewick::input {
namespace {

using core::MacVirtualKeyCode;
using core::ModifierMask;
using platform::events::KeyModifiers;

constexpr std::array<ModifierMask, 5> modifierOrder{ModifierMask::command(), ModifierMask::shift(),
                                                    ModifierMask::option(), ModifierMask::control(),
                                                    ModifierMask::space()};
constexpr std::size_t charactersPerSlice = 16;
constexpr auto sliceDuration = std::chrono::milliseconds(2);

KeyModifiers keyModifiers(ModifierMask mask) {
    const auto d = core::desktopModifiers(mask);
    return {d.contains(core::DesktopModifiers::control()),
            d.contains(core::DesktopModifiers::alt()), d.contains(core::DesktopModifiers::shift())};
}

// Rounds half away from zero after limiting to ±10000.
std::int32_t panDelta(float value) {
    return static_cast<std::int32_t>(std::round(std::clamp(double(value), -10000.0, 10000.0)));
}

// Byte ranges of the user-perceived characters of UTF-8 text.
std::vector<std::string_view> graphemes(std::string_view text) {
    std::vector<std::string_view> result;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut =
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        utext_close(ut);
        // Without break rules every byte stands alone; the poster reads broken UTF-8 safely.
        for (std::size_t i = 0; i < text.size(); ++i) {
            result.push_back(text.substr(i, 1));
        }
        return result;
    }
    it->setText(ut, status);
    std::int32_t start = it->first();
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; end = it->next()) {
        result.push_back(
            text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        start = end;
    }
    utext_close(ut);
    return result;
}

} // namespace

KeyboardEventInjector::KeyboardEventInjector(platform::events::KeyEventPosting& poster)
    : poster_(poster) {}

std::uint64_t KeyboardEventInjector::cgEventFlags(ModifierMask mask) {
    std::uint64_t flags = 0;
    if (mask.contains(ModifierMask::command())) {
        flags |= 0x100000;
    }
    if (mask.contains(ModifierMask::shift())) {
        flags |= 0x20000;
    }
    if (mask.contains(ModifierMask::option())) {
        flags |= 0x80000;
    }
    if (mask.contains(ModifierMask::control())) {
        flags |= 0x40000;
    }
    return flags;
}

ModifierMask KeyboardEventInjector::activeHeldModifiers() const {
    const std::lock_guard lock(mutex_);
    return activeHeldModifiers_;
}

std::set<std::uint16_t> KeyboardEventInjector::activeHeldKeyCodes() const {
    const std::lock_guard lock(mutex_);
    return activeHeldKeyCodes_;
}

double KeyboardEventInjector::zoomStepThreshold() const {
    const std::lock_guard lock(mutex_);
    return zoomStepThreshold_;
}

void KeyboardEventInjector::setZoomStepThreshold(double threshold) {
    const std::lock_guard lock(mutex_);
    zoomStepThreshold_ = threshold;
}

void KeyboardEventInjector::releaseAllKeys() {
    const std::lock_guard lock(mutex_);
    releaseAllLocked();
}

void KeyboardEventInjector::returnBorrowedKeys() {
    const std::lock_guard lock(mutex_);
    poster_.returnBorrowedKeys();
}

void KeyboardEventInjector::releaseAllLocked() {
    accumulatedZoomLogDelta_ = 0;
    const std::set<std::uint16_t> keys = std::exchange(activeHeldKeyCodes_, {});
    modifierOwners_.clear();
    keyOwners_.clear();
    activeHeldModifiers_ = ModifierMask();
    for (const auto key : keys) {
        poster_.postKey(key, false, {});
    }
    poster_.holdModifiers({});
}

void KeyboardEventInjector::handleShortcutCommand(std::uint16_t keyCode, ModifierMask modifiers,
                                                  std::uint8_t phase) {
    const std::lock_guard lock(mutex_);
    switch (phase) {
    case 0:
        tapLocked(keyCode, modifiers);
        break;
    case 1:
        holdCountChange(keyCode, modifiers, +1);
        break;
    case 2:
        holdCountChange(keyCode, modifiers, -1);
        break;
    case 3:
        releaseAllLocked();
        break;
    default:
        break;
    }
}

void KeyboardEventInjector::tapLocked(std::uint16_t keyCode, ModifierMask modifiers) {
    if (keyCode == noKey || keyOwners_.contains(keyCode)) {
        return;
    }
    const auto chord = keyModifiers(modifiers | activeHeldModifiers_);
    if (poster_.postKey(keyCode, true, chord)) {
        poster_.postKey(keyCode, false, chord);
    }
    poster_.holdModifiers(keyModifiers(activeHeldModifiers_));
}

void KeyboardEventInjector::holdCountChange(std::uint16_t keyCode, ModifierMask modifiers,
                                            int delta) {
    for (const auto modifier : modifierOrder) {
        if (!modifiers.contains(modifier)) {
            continue;
        }
        const auto found = modifierOwners_.find(modifier.rawValue());
        const std::int64_t count = (found == modifierOwners_.end() ? 0 : found->second) + delta;
        if (count < 1) {
            modifierOwners_.erase(modifier.rawValue());
            activeHeldModifiers_.remove(modifier);
        } else {
            modifierOwners_[modifier.rawValue()] = count;
            activeHeldModifiers_.insert(modifier);
        }
    }
    std::vector<std::uint16_t> keys;
    if (modifiers.contains(ModifierMask::space())) {
        keys.push_back(MacVirtualKeyCode::space);
    }
    if (keyCode != noKey && std::find(keys.begin(), keys.end(), keyCode) == keys.end()) {
        keys.push_back(keyCode);
    }
    const auto held = keyModifiers(activeHeldModifiers_);
    for (const auto key : keys) {
        const auto found = keyOwners_.find(key);
        const std::int64_t count = (found == keyOwners_.end() ? 0 : found->second) + delta;
        if (count < 1) {
            keyOwners_.erase(key);
            if (activeHeldKeyCodes_.erase(key) > 0) {
                poster_.postKey(key, false, held);
            }
        } else {
            keyOwners_[key] = count;
            // A key this desktop does not have is never down, so its up posts nothing either.
            if (!activeHeldKeyCodes_.contains(key) && poster_.postKey(key, true, held)) {
                activeHeldKeyCodes_.insert(key);
            }
        }
    }
    // A chord of modifiers alone presses or lets go of them here.
    poster_.holdModifiers(held);
}

void KeyboardEventInjector::tapKeyWithoutModifiers(std::uint16_t keyCode) {
    if (poster_.postKey(keyCode, true, {})) {
        poster_.postKey(keyCode, false, {});
    }
}

void KeyboardEventInjector::typeCharacter(std::string_view cluster) {
    // A CR LF pair is one character and one line break.
    if (cluster == "\n" || cluster == "\r" || cluster == "\r\n") {
        tapKeyWithoutModifiers(MacVirtualKeyCode::returnKey);
    } else if (cluster == "\t") {
        tapKeyWithoutModifiers(MacVirtualKeyCode::tab);
    } else if (cluster == "\b" || cluster == "\x7f") {
        tapKeyWithoutModifiers(MacVirtualKeyCode::deleteKey);
    } else {
        poster_.typeCharacter(cluster);
    }
}

void KeyboardEventInjector::typeText(std::string_view text,
                                     const std::function<bool()>& shouldContinue) {
    if (text.empty() || text.size() > maxTextBytes) {
        return;
    }
    const auto characters = graphemes(text);
    std::size_t next = 0;
    while (next < characters.size()) {
        const std::lock_guard lock(mutex_);
        if (!shouldContinue()) {
            break;
        }
        const auto deadline = std::chrono::steady_clock::now() + sliceDuration;
        for (std::size_t typed = 0; next < characters.size();) {
            typeCharacter(characters[next++]);
            if (++typed == charactersPerSlice || std::chrono::steady_clock::now() >= deadline) {
                break;
            }
        }
        // Typed text carries no modifier; what the iPad holds goes back down between slices.
        poster_.holdModifiers(keyModifiers(activeHeldModifiers_));
        if (next < characters.size()) {
            poster_.finishTyping();
        }
    }
    const std::lock_guard lock(mutex_);
    poster_.finishTyping();
}

void KeyboardEventInjector::handleCanvasGesture(const protocol::CanvasGesturePacket& gesture) {
    if (gesture.kind > 1 || gesture.phase > 3) {
        return;
    }
    const std::lock_guard lock(mutex_);
    const bool changed = gesture.phase == 1;
    if (gesture.kind == 0) {
        if (!changed || !std::isfinite(gesture.deltaX) || !std::isfinite(gesture.deltaY)) {
            return;
        }
        const auto dx = panDelta(gesture.deltaX);
        const auto dy = panDelta(gesture.deltaY);
        if (dx != 0 || dy != 0) {
            poster_.scroll(dx, dy, keyModifiers(activeHeldModifiers_));
        }
        return;
    }
    if (!changed) {
        accumulatedZoomLogDelta_ = 0;
        return;
    }
    if (!std::isfinite(gesture.scale) || !(gesture.scale > 0.01f)) {
        return;
    }
    accumulatedZoomLogDelta_ += std::clamp(std::log(double(gesture.scale)), -2.0, 2.0);
    const auto chord =
        keyModifiers((activeHeldModifiers_ - ModifierMask::space()) | ModifierMask::command());
    int taps = 0;
    const auto tap = [&](std::uint16_t key) {
        if (poster_.postKey(key, true, chord)) {
            poster_.postKey(key, false, chord);
        }
        ++taps;
    };
    while (accumulatedZoomLogDelta_ >= zoomStepThreshold_ && taps < maxZoomTapsPerPacket) {
        accumulatedZoomLogDelta_ -= zoomStepThreshold_;
        tap(MacVirtualKeyCode::equal);
    }
    while (accumulatedZoomLogDelta_ <= -zoomStepThreshold_ && taps < maxZoomTapsPerPacket) {
        accumulatedZoomLogDelta_ += zoomStepThreshold_;
        tap(MacVirtualKeyCode::minus);
    }
    if (taps > 0) {
        poster_.holdModifiers(keyModifiers(activeHeldModifiers_));
    }
}

} // namespace slatewick::input
