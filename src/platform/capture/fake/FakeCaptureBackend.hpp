/*
 * Implements the capture interface without a thread or a window system: a callback runs only when
 * a method of the record is called, and on the caller's thread. Each stream shares its record with
 * the backend's list, so the stream writes requests into it and the test reads and answers them
 * there.
 */
#pragma once

#include "platform/capture/CaptureBackend.hpp"

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace slatewick::platform::capture {

// A backend the test drives by hand: it records every stream and update, and the test plays the
// capture thread by calling the stream's callbacks through its record.
class FakeCaptureBackend final : public CaptureBackend {
public:
    struct Update {
        StreamSettings settings;
        CaptureStream::UpdateCompletion completion;
    };
    struct Record {
        StreamSettings settings;
        StreamCallbacks callbacks;
        std::deque<Update> updates;
        bool stopRequested = false;
        bool destroyed = false;

        void start() { callbacks.onStarted(std::nullopt); }
        void failStart(std::string error) { callbacks.onStarted(std::move(error)); }
        void deliver(const PixelBuffer& image, bool changed = true) {
            callbacks.onFrame(image, changed);
        }
        void stopBySystem(std::string error) { callbacks.onStop(std::move(error)); }
        // The user ended the sharing from the desktop's controls.
        void stopByUser(std::string reason) { callbacks.onStoppedByUser(std::move(reason)); }
        // Completes the oldest update in flight.
        void completeUpdate(std::optional<std::string> error = std::nullopt) {
            // Needs an update in flight, since front() on an empty deque is undefined. The entry
            // leaves the queue before its completion runs, so a completion may queue another
            // update. With A and B waiting, the first call completes A and leaves B in front.
            auto update = std::move(updates.front());
            updates.pop_front();
            settings = update.settings;
            update.completion(std::move(error));
        }
    };

    bool permission = true;
    // In the order of the starts; records stay after their streams are gone, so a second start is
    // found at index 1.
    std::vector<std::shared_ptr<Record>> streams;

    bool hasPermission() const override { return permission; }

    std::unique_ptr<CaptureStream> startStream(const StreamSettings& settings,
                                               StreamCallbacks callbacks) override {
        auto record = std::make_shared<Record>();
        record->settings = settings;
        record->callbacks = std::move(callbacks);
        // The list takes its copy of the pointer before the move below empties the local one.
        streams.push_back(record);
        return std::make_unique<Stream>(std::move(record));
    }

private:
    class Stream final : public CaptureStream {
    public:
        explicit Stream(std::shared_ptr<Record> record) : record_(std::move(record)) {}
        // The flag outlives this object because the backend's list still holds the record.
        ~Stream() override { record_->destroyed = true; }
        void updateConfiguration(const StreamSettings& settings,
                                 UpdateCompletion completion) override {
            record_->updates.push_back({settings, std::move(completion)});
        }
        void stop() override { record_->stopRequested = true; }

    private:
        std::shared_ptr<Record> record_;
    };
};

} // namespace slatewick::platform::capture
