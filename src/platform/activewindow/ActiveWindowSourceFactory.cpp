#include "platform/activewindow/ActiveWindowSourceFactory.hpp"

#include "platform/activewindow/x11/X11ActiveWindowSource.hpp"

namespace slatewick::platform {

namespace {

class NoActiveWindowSource final : public ActiveWindowSource {
public:
    std::optional<Window> activeWindow() override { return std::nullopt; }
    void start(ChangeHandler) override {}
    void stop() override {}
};

} // namespace

std::unique_ptr<ActiveWindowSource> makeActiveWindowSource(MainExecutor& executor,
                                                           const std::string& displayName) {
    if (auto x11 = X11ActiveWindowSource::open(executor, displayName)) {
        return x11;
    }
    return std::make_unique<NoActiveWindowSource>();
}

} // namespace slatewick::platform
