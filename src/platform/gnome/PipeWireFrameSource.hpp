#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pw_buffer;
struct pw_thread_loop;
struct pw_stream;
struct spa_buffer;

namespace slatewick::platform::gnome {

// A consumer of one PipeWire video node, on a thread of its own. It takes BGRx pictures in
// shared memory and hands the sink the mapped buffer itself, without a copy. The newest buffer
// stays dequeued until a newer one arrives, since it is what a new viewer of a still screen
// gets (the compositor sends a picture only when something changed); every older one goes back
// at once, so the compositor is never short of buffers.
class PipeWireFrameSource {
public:
    // A picture: rows of width * 4 bytes, B, G, R and one ignored byte per pixel.
    struct Picture {
        const std::uint8_t* bgrx = nullptr;
        std::int64_t stride = 0;
        int width = 0;
        int height = 0;
    };
    using FrameSink = std::function<void(const Picture& picture)>;
    // Called once on the PipeWire thread when the stream fails or the node goes away.
    using EndHandler = std::function<void(const std::string& reason)>;

    // Asks for exactly width x height when both are positive, else for whatever the node
    // offers. Throws MutterError when PipeWire cannot be reached.
    PipeWireFrameSource(std::uint32_t nodeID, int width, int height, EndHandler onEnded);
    // Stops the thread; no sink or end handler runs after it returns.
    ~PipeWireFrameSource();
    PipeWireFrameSource(const PipeWireFrameSource&) = delete;
    PipeWireFrameSource& operator=(const PipeWireFrameSource&) = delete;

    // Replaces the sink (nullptr: none); once this returns the old one does not run again.
    // A new sink is given the last picture at once when there is one. onSinkEnded runs once
    // when the stream ends or this source goes while the sink is attached (on the thread that
    // destroys it), never after the sink was replaced.
    // Returns the sink's token for clearSink.
    std::uint64_t setSink(FrameSink sink, EndHandler onSinkEnded = {});
    // Removes the sink only if it is still the one of the token, so that a viewer leaving late
    // does not take the pictures away from the one that replaced it.
    void clearSink(std::uint64_t token);
    // Ends the source as if the stream had failed: the sink's end handler and the source's run
    // (once); no picture follows.
    void fail(const std::string& reason);
    // Gives the sink the last picture again, on the PipeWire thread.
    void repeatLast();
    // Whether the node has sent at least one picture.
    bool hasPicture() const { return hasPicture_.load(); }
    bool ended() const { return ended_.load(); }
    // Whether the caller runs on the PipeWire thread.
    bool onThread() const;

    // The PipeWire callbacks; internal.
    struct Callbacks;

private:
    friend struct Callbacks;
    // The picture in the buffer, or nothing when the buffer does not hold a whole valid one.
    std::optional<Picture> pictureIn(const spa_buffer& buffer) const;
    // Makes buffer the held picture, giving the one held before back.
    void hold(pw_buffer* buffer, const Picture& picture);
    // The stream is about to free buffer.
    void release(pw_buffer* buffer);
    void deliver();
    void end(const std::string& reason);

    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    EndHandler onEnded_;
    // Shared so that a sink may replace itself while it runs without a copy per frame.
    std::shared_ptr<const FrameSink> sink_;
    EndHandler sinkEnded_;
    // Why the stream ended, for a sink that arrives afterwards (under the loop's lock).
    std::string endReason_;
    std::uint64_t sinkToken_ = 0;
    // Touched on the PipeWire thread (or under its lock) only.
    // The newest picture: in held_, which stays dequeued until a newer one comes, or in kept_.
    Picture last_;
    pw_buffer* held_ = nullptr;
    // A copy of the held picture, made only when the stream takes its buffer away (a new
    // format) so that a repeat still has something to show until the next picture.
    std::vector<std::uint8_t> kept_;
    int width_ = 0;
    int height_ = 0;
    bool streamed_ = false;
    bool destroying_ = false;
    std::atomic<bool> hasPicture_{false};
    std::atomic<bool> ended_{false};
};

} // namespace slatewick::platform::gnome
