#include "session/KeyboardStream.hpp"

#include "core/Overloaded.hpp"

#include <algorithm>
#include <utility>

namespace slatewick::session {

KeyboardStream::KeyboardStream(input::KeyboardEventInjector& keyboard) : keyboard_(keyboard) {}

KeyboardStream::~KeyboardStream() {
    {
        const std::scoped_lock lock(mutex_);
        ++generation_;
    }
    queue_.shutdown(platform::SerialQueue::Shutdown::dropPending);
}

bool KeyboardStream::submit(Item item, SenderCheck senderRunning) {
    const auto* text = std::get_if<Text>(&item);
    if (text != nullptr && text->text.empty()) {
        return true;
    }
    const bool isText = text != nullptr;
    const std::size_t textBytes = isText ? text->text.size() : 0;
    std::unique_lock lock(mutex_);
    if (isText) {
        if (textBytes > input::KeyboardEventInjector::maxTextBytes) {
            // Such a text would be refused whole by the injector; it need not wait for that.
            refuseText(textBytes, lock);
            return false;
        }
        // Once refusing, only a queue drained to half the bound takes text again, so that a
        // flood gives one refusal line instead of one for every text typed meanwhile.
        const std::size_t byteLimit = refusing_ ? maxWaitingBytes / 2 : maxWaitingBytes;
        const std::size_t textLimit = refusing_ ? maxWaitingTexts / 2 : maxWaitingTexts;
        if (waitingBytes_ + textBytes > byteLimit || waitingTexts_ + 1 > textLimit ||
            waitingItems_ >= maxWaitingItems) {
            refuseText(textBytes, lock);
            return false;
        }
        refusing_ = false;
        waitingBytes_ += textBytes;
        ++waitingTexts_;
    } else if (waitingItems_ >= maxWaitingItems) {
        lock.unlock();
        logger_.debug("Keyboard item refused: {} items are waiting", maxWaitingItems);
        return false;
    }
    ++waitingItems_;
    Entry entry{std::move(item), Admission{generation_, application_, std::move(senderRunning)}};
    lock.unlock();
    const bool queued = queue_.async([this, entry = std::move(entry), isText, textBytes] {
        try {
            post(entry);
        } catch (...) {
            // A poster that throws loses this item, never the stream.
        }
        done(isText, textBytes);
    });
    if (!queued) {
        done(isText, textBytes);
    }
    return queued;
}

void KeyboardStream::refuseText(std::size_t bytes, std::unique_lock<std::mutex>& lock) {
    ++refusedTexts_;
    if (bytes > input::KeyboardEventInjector::maxTextBytes) {
        // Too long is not a flood: it neither starts a burst nor ends one.
        lock.unlock();
        logger_.debug("Text of {} bytes refused: longer than {} bytes", bytes,
                      input::KeyboardEventInjector::maxTextBytes);
        return;
    }
    const bool firstOfBurst = !refusing_;
    refusing_ = true;
    const auto waitingBytes = waitingBytes_;
    const auto waitingTexts = waitingTexts_;
    lock.unlock();
    if (firstOfBurst) {
        logger_.error("Text from the iPad is arriving faster than it can be typed: new text is "
                      "refused until the {} bytes in {} texts already waiting are typed",
                      waitingBytes, waitingTexts);
    }
}

void KeyboardStream::refuseEarlier() {
    {
        const std::scoped_lock lock(mutex_);
        ++generation_;
    }
    // Then the slice or item being posted ends before this returns. Waiting for the hold first
    // could wait out the whole text: the typing thread takes it again between its slices
    // before a waiting thread gets it.
    const auto held = keyboard_.hold();
}

void KeyboardStream::setApplication(Application application) {
    {
        const std::scoped_lock lock(mutex_);
        application_ = std::move(application);
    }
    const auto held = keyboard_.hold();
}

std::size_t KeyboardStream::waitingTextBytes() const {
    const std::scoped_lock lock(mutex_);
    return waitingBytes_;
}

std::size_t KeyboardStream::waitingItems() const {
    const std::scoped_lock lock(mutex_);
    return waitingItems_;
}

std::uint64_t KeyboardStream::refusedTexts() const {
    const std::scoped_lock lock(mutex_);
    return refusedTexts_;
}

bool KeyboardStream::admitted(const Admission& admission) const {
    {
        const std::scoped_lock lock(mutex_);
        if (admission.generation != generation_ || admission.application != application_) {
            return false;
        }
    }
    return !admission.senderRunning || admission.senderRunning();
}

void KeyboardStream::post(const Entry& entry) {
    const auto& admission = entry.admission;
    std::visit(
        core::Overloaded{
            // Checked before every slice, under the injector's hold.
            [&](const Text& t) { keyboard_.typeText(t.text, [&] { return admitted(admission); }); },
            [&](const Shortcut& s) {
                const auto held = keyboard_.hold();
                if (admitted(admission)) {
                    keyboard_.handleShortcutCommand(s.keyCode, s.modifiers, s.phase);
                }
            },
            [&](const protocol::CanvasGesturePacket& g) {
                const auto held = keyboard_.hold();
                if (admitted(admission)) {
                    keyboard_.handleCanvasGesture(g);
                }
            },
        },
        entry.item);
}

void KeyboardStream::done(bool isText, std::size_t textBytes) {
    const std::scoped_lock lock(mutex_);
    if (isText) {
        waitingBytes_ -= std::min(waitingBytes_, textBytes);
        waitingTexts_ -= std::min<std::size_t>(waitingTexts_, 1);
    }
    waitingItems_ -= std::min<std::size_t>(waitingItems_, 1);
}

} // namespace slatewick::session
