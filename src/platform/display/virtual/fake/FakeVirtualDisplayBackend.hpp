#pragma once

#include "platform/display/virtual/VirtualDisplayBackend.hpp"

#include <memory>
#include <mutex>
#include <vector>

namespace slatewick::platform::display {

// Virtual displays that exist only in memory. The test ends one as the system would
// (terminate, on whatever thread it likes) and sees what is live.
class FakeVirtualDisplayBackend final : public VirtualDisplayBackend {
public:
    struct State {
        std::mutex mutex;
        std::vector<std::uint32_t> live;
        std::vector<std::pair<std::uint32_t, TerminationHandler>> handlers;
        int creations = 0;
        int failuresLeft = 0;
        std::uint32_t nextID = 100;
    };

    std::shared_ptr<State> state = std::make_shared<State>();

    std::unique_ptr<VirtualDisplay> create(std::int64_t width, std::int64_t height, double,
                                           TerminationHandler onTerminated) override {
        const std::lock_guard lock(state->mutex);
        ++state->creations;
        if (state->failuresLeft > 0) {
            --state->failuresLeft;
            throw VirtualDisplayCreationError("refused by the test");
        }
        const std::uint32_t id = state->nextID++;
        state->live.push_back(id);
        state->handlers.emplace_back(id, std::move(onTerminated));
        return std::make_unique<Display>(state, id, VirtualDisplayRect{0, 0, width, height});
    }

    // Calls the termination handler of the display with this id, as the system ending it would.
    void terminate(std::uint32_t id) {
        TerminationHandler handler;
        {
            const std::lock_guard lock(state->mutex);
            for (const auto& [displayID, h] : state->handlers) {
                if (displayID == id) {
                    handler = h;
                }
            }
        }
        if (handler) {
            handler();
        }
    }

private:
    class Display final : public VirtualDisplay {
    public:
        Display(std::shared_ptr<State> state, std::uint32_t id, VirtualDisplayRect rect)
            : state_(std::move(state)), id_(id), rect_(rect) {}
        ~Display() override {
            const std::lock_guard lock(state_->mutex);
            std::erase(state_->live, id_);
        }
        std::uint32_t displayID() const override { return id_; }
        VirtualDisplayRect rect() const override { return rect_; }

    private:
        std::shared_ptr<State> state_;
        std::uint32_t id_;
        VirtualDisplayRect rect_;
    };
};

} // namespace slatewick::platform::display
