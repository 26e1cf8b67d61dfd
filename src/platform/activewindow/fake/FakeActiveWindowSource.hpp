#pragma once

#include "platform/activewindow/ActiveWindowSource.hpp"

#include <utility>

namespace slatewick::platform {

// An active window the test sets by hand; changes are reported at once, on the caller's
// thread (the test's main thread).
class FakeActiveWindowSource final : public ActiveWindowSource {
public:
    std::optional<Window> window;
    int startCount = 0;

    std::optional<Window> activeWindow() override {
        ++readCount;
        return window;
    }
    void start(ChangeHandler changeHandler) override {
        ++startCount;
        handler = std::move(changeHandler);
    }
    void stop() override { handler = nullptr; }

    bool isStarted() const { return static_cast<bool>(handler); }

    void activate(std::optional<Window> next) {
        window = std::move(next);
        report(Change::activeWindow);
    }
    void retitle(std::optional<std::string> title) {
        if (window) {
            window->title = std::move(title);
        }
        report(Change::title);
    }

    int readCount = 0;

private:
    void report(Change change) {
        if (handler) {
            handler(change);
        }
    }
    ChangeHandler handler;
};

} // namespace slatewick::platform
