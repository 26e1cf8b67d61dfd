#include "platform/gnome/PipeWireFrameSource.hpp"

#include "platform/gnome/MutterBus.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/buffers.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace slatewick::platform::gnome {

namespace {

constexpr int maximumSide = 16384;

void initOnce() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// BGRx or BGRA at the given size (any size when either side is 0), any rate up to 60.
const spa_pod* buildFormat(spa_pod_builder& b, int width, int height) {
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaType, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_TYPE_video);
    spa_pod_builder_prop(&b, SPA_FORMAT_mediaSubtype, 0);
    spa_pod_builder_id(&b, SPA_MEDIA_SUBTYPE_raw);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRx);
    spa_pod_builder_id(&b, SPA_VIDEO_FORMAT_BGRA);
    spa_pod_builder_pop(&b, &choice);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_size, 0);
    if (width > 0 && height > 0) {
        // A fixed size: the compositor makes a virtual monitor exactly this big.
        spa_pod_builder_rectangle(&b, static_cast<std::uint32_t>(width),
                                  static_cast<std::uint32_t>(height));
    } else {
        spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
        spa_pod_builder_rectangle(&b, 1920, 1080);
        spa_pod_builder_rectangle(&b, 1, 1);
        spa_pod_builder_rectangle(&b, maximumSide, maximumSide);
        spa_pod_builder_pop(&b, &choice);
    }
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_framerate, 0);
    spa_pod_builder_fraction(&b, 0, 1);
    spa_pod_builder_prop(&b, SPA_FORMAT_VIDEO_maxFramerate, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_fraction(&b, 60, 1);
    spa_pod_builder_fraction(&b, 1, 1);
    spa_pod_builder_fraction(&b, 60, 1);
    spa_pod_builder_pop(&b, &choice);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

// Shared memory only: mapping DMA-BUFs would need a GPU context this host does not keep.
// Enough buffers that the compositor has at least two to draw into while this side holds
// the newest picture and, for a moment in each cycle, the one after it.
const spa_pod* buildBuffers(spa_pod_builder& b) {
    spa_pod_frame object{};
    spa_pod_frame choice{};
    spa_pod_builder_push_object(&b, &object, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers);
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_buffers, 0);
    spa_pod_builder_push_choice(&b, &choice, SPA_CHOICE_Range, 0);
    spa_pod_builder_int(&b, 8);
    spa_pod_builder_int(&b, 4);
    spa_pod_builder_int(&b, 16);
    spa_pod_builder_pop(&b, &choice);
    spa_pod_builder_prop(&b, SPA_PARAM_BUFFERS_dataType, 0);
    spa_pod_builder_int(&b, (1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd));
    return static_cast<const spa_pod*>(spa_pod_builder_pop(&b, &object));
}

} // namespace

struct PipeWireFrameSource::Callbacks {
    static void process(void* data) {
        auto* self = static_cast<PipeWireFrameSource*>(data);
        // Only the newest picture is worth showing: the ones before it go back unseen.
        pw_buffer* newest = nullptr;
        Picture picture;
        while (pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_)) {
            const auto valid = self->pictureIn(*buffer->buffer);
            if (!valid) {
                pw_stream_queue_buffer(self->stream_, buffer);
                continue;
            }
            if (newest != nullptr) {
                pw_stream_queue_buffer(self->stream_, newest);
            }
            newest = buffer;
            picture = *valid;
        }
        if (newest != nullptr) {
            self->hold(newest, picture);
            self->deliver();
        }
    }

    static void removeBuffer(void* data, pw_buffer* buffer) {
        static_cast<PipeWireFrameSource*>(data)->release(buffer);
    }

    static void paramChanged(void* data, std::uint32_t id, const spa_pod* param) {
        auto* self = static_cast<PipeWireFrameSource*>(data);
        if (param == nullptr || id != SPA_PARAM_Format) {
            return;
        }
        spa_video_info_raw info{};
        if (spa_format_video_raw_parse(param, &info) < 0 || info.size.width == 0 ||
            info.size.height == 0 || info.size.width > maximumSide ||
            info.size.height > maximumSide) {
            return;
        }
        self->width_ = static_cast<int>(info.size.width);
        self->height_ = static_cast<int>(info.size.height);
        std::uint8_t storage[256];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, storage, sizeof storage);
        const spa_pod* params[1] = {buildBuffers(b)};
        pw_stream_update_params(self->stream_, params, 1);
    }

    static void stateChanged(void* data, pw_stream_state, pw_stream_state state,
                             const char* error) {
        auto* self = static_cast<PipeWireFrameSource*>(data);
        if (state == PW_STREAM_STATE_STREAMING) {
            self->streamed_ = true;
        } else if (state == PW_STREAM_STATE_ERROR) {
            self->end(error != nullptr ? error : "The screen stream failed");
        } else if (state == PW_STREAM_STATE_UNCONNECTED && self->streamed_) {
            self->end("The screen stream ended");
        }
    }

    static int repeat(spa_loop*, bool, std::uint32_t, const void*, std::size_t, void* user) {
        static_cast<PipeWireFrameSource*>(user)->deliver();
        return 0;
    }
};

namespace {

pw_stream_events streamEvents() {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = &PipeWireFrameSource::Callbacks::stateChanged;
    events.param_changed = &PipeWireFrameSource::Callbacks::paramChanged;
    events.process = &PipeWireFrameSource::Callbacks::process;
    events.remove_buffer = &PipeWireFrameSource::Callbacks::removeBuffer;
    return events;
}

} // namespace

PipeWireFrameSource::PipeWireFrameSource(std::uint32_t nodeID, int width, int height,
                                         EndHandler onEnded)
    : onEnded_(std::move(onEnded)) {
    initOnce();
    static const pw_stream_events events = streamEvents();
    loop_ = pw_thread_loop_new("pipewire-capture", nullptr);
    if (loop_ == nullptr || pw_thread_loop_start(loop_) < 0) {
        if (loop_ != nullptr) {
            pw_thread_loop_destroy(loop_);
        }
        throw MutterError("Cannot start a PipeWire thread");
    }
    pw_thread_loop_lock(loop_);
    stream_ =
        pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "slatewick-capture",
                             pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                               "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr),
                             &events, this);
    int result = -1;
    if (stream_ != nullptr) {
        std::uint8_t storage[1024];
        spa_pod_builder b{};
        spa_pod_builder_init(&b, storage, sizeof storage);
        const spa_pod* params[1] = {buildFormat(b, width, height)};
        result = pw_stream_connect(
            stream_, PW_DIRECTION_INPUT, nodeID,
            static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
            params, 1);
    }
    pw_thread_loop_unlock(loop_);
    if (result < 0) {
        pw_thread_loop_lock(loop_);
        if (stream_ != nullptr) {
            pw_stream_destroy(stream_);
        }
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_thread_loop_destroy(loop_);
        throw MutterError("Cannot connect to the PipeWire screen stream");
    }
}

PipeWireFrameSource::~PipeWireFrameSource() {
    pw_thread_loop_lock(loop_);
    sink_ = nullptr;
    onEnded_ = nullptr;
    EndHandler sinkEnded = std::move(sinkEnded_);
    sinkEnded_ = nullptr;
    destroying_ = true;
    pw_stream_destroy(stream_);
    stream_ = nullptr;
    // The stream freed every buffer, the held one too.
    held_ = nullptr;
    last_ = {};
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
    pw_thread_loop_destroy(loop_);
    // Not ended_: destroying the stream itself reports it unconnected.
    if (sinkEnded) {
        sinkEnded("The display was removed");
    }
}

bool PipeWireFrameSource::onThread() const {
    return pw_thread_loop_in_thread(loop_);
}

std::uint64_t PipeWireFrameSource::setSink(FrameSink sink, EndHandler onSinkEnded) {
    pw_thread_loop_lock(loop_);
    const std::uint64_t token = ++sinkToken_;
    if (ended_.load()) {
        // The stream ended before this sink came: it learns so at once, or it would wait forever.
        const std::string reason = endReason_;
        pw_thread_loop_unlock(loop_);
        if (sink && onSinkEnded) {
            onSinkEnded(reason);
        }
        return token;
    }
    sink_ = sink ? std::make_shared<const FrameSink>(std::move(sink)) : nullptr;
    sinkEnded_ = std::move(onSinkEnded);
    const bool haveOne = sink_ != nullptr && hasPicture_.load();
    pw_thread_loop_unlock(loop_);
    if (haveOne) {
        repeatLast();
    }
    return token;
}

void PipeWireFrameSource::clearSink(std::uint64_t token) {
    pw_thread_loop_lock(loop_);
    if (token == sinkToken_) {
        sink_ = nullptr;
        sinkEnded_ = nullptr;
    }
    pw_thread_loop_unlock(loop_);
}

void PipeWireFrameSource::fail(const std::string& reason) {
    pw_thread_loop_lock(loop_);
    end(reason);
    pw_thread_loop_unlock(loop_);
}

void PipeWireFrameSource::repeatLast() {
    // The library's invoke macro is a statement expression, which clang's pedantic mode flags.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-statement-expression"
#endif
    pw_loop_invoke(pw_thread_loop_get_loop(loop_), &Callbacks::repeat, SPA_ID_INVALID, nullptr, 0,
                   false, this);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
}

std::optional<PipeWireFrameSource::Picture>
PipeWireFrameSource::pictureIn(const spa_buffer& buffer) const {
    if (buffer.n_datas < 1 || width_ <= 0 || height_ <= 0) {
        return std::nullopt;
    }
    const spa_data& d = buffer.datas[0];
    if (d.data == nullptr || d.chunk == nullptr || d.chunk->size == 0 ||
        (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) {
        return std::nullopt;
    }
    const std::size_t row = static_cast<std::size_t>(width_) * 4;
    const std::size_t stride =
        d.chunk->stride > 0 ? static_cast<std::size_t>(d.chunk->stride) : row;
    const std::size_t offset = d.chunk->offset;
    const std::size_t needed = offset + stride * static_cast<std::size_t>(height_ - 1) + row;
    if (stride < row || needed > d.maxsize) {
        return std::nullopt;
    }
    return Picture{static_cast<const std::uint8_t*>(d.data) + offset,
                   static_cast<std::int64_t>(stride), width_, height_};
}

void PipeWireFrameSource::hold(pw_buffer* buffer, const Picture& picture) {
    if (held_ != nullptr) {
        pw_stream_queue_buffer(stream_, held_);
    }
    held_ = buffer;
    last_ = picture;
    if (!kept_.empty()) {
        std::vector<std::uint8_t>().swap(kept_);
    }
    hasPicture_ = true;
}

void PipeWireFrameSource::release(pw_buffer* buffer) {
    if (buffer != held_) {
        return;
    }
    held_ = nullptr;
    if (destroying_ || ended_.load()) {
        // Nothing is delivered any more.
        last_ = {};
        return;
    }
    // The buffer is still mapped while the stream announces its removal.
    const std::size_t row = static_cast<std::size_t>(last_.width) * 4;
    kept_.resize(row * static_cast<std::size_t>(last_.height));
    for (int y = 0; y < last_.height; ++y) {
        std::memcpy(kept_.data() + row * static_cast<std::size_t>(y),
                    last_.bgrx + last_.stride * static_cast<std::int64_t>(y), row);
    }
    last_ = Picture{kept_.data(), static_cast<std::int64_t>(row), last_.width, last_.height};
}

void PipeWireFrameSource::deliver() {
    if (sink_ == nullptr || last_.bgrx == nullptr) {
        return;
    }
    const auto sink = sink_;
    const Picture picture = last_;
    (*sink)(picture);
}

void PipeWireFrameSource::end(const std::string& reason) {
    if (ended_.load()) {
        return;
    }
    endReason_ = reason;
    ended_ = true;
    const EndHandler sinkEnded = std::move(sinkEnded_);
    sinkEnded_ = nullptr;
    sink_ = nullptr;
    if (sinkEnded) {
        sinkEnded(reason);
    }
    if (onEnded_) {
        const EndHandler handler = onEnded_;
        handler(reason);
    }
}

} // namespace slatewick::platform::gnome
