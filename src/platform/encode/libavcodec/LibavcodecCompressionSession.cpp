/*
 * Compresses pictures on one output thread through a software, NVENC or VAAPI encoder of
 * libavcodec. encode only checks a picture and queues it; run takes jobs one at a time, input
 * lends or converts the picture, encodeJob sends it, and drainPackets pairs finished packets with
 * the waiting handlers. The mutex covers the queue, the busy and stopping flags and the sticky
 * error, while pending_ and, once the thread runs, the scaler, frames and packet belong to the
 * output thread. Handlers run on that thread without the mutex held. After the first failure
 * encode refuses new pictures with the stored status.
 */
#include "platform/encode/libavcodec/LibavcodecCompressionSession.hpp"

#include "platform/Log.hpp"
#include "platform/NeverDestroyed.hpp"
#include "platform/encode/EncoderSelection.hpp"
#include "platform/encode/libavcodec/LibavcodecLog.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace slatewick::platform::encode {

namespace {

// Any format other than nv12 is treated as planar 4:2:0, so a new PixelFormat needs its own case
// here.
AVPixelFormat sourceFormat(platform::PixelFormat format) {
    return format == platform::PixelFormat::nv12 ? AV_PIX_FMT_NV12 : AV_PIX_FMT_YUV420P;
}

// The free callback of a picture lent to the encoder: drops the session's handle in its slot.
void releaseLent(void* slot, std::uint8_t*) {
    *static_cast<platform::PixelBuffer*>(slot) = platform::PixelBuffer();
}

// Full-range YCbCr into the video range the stream is tagged with. swscale's YUV-to-YUV
// conversions copy samples unchanged whatever ranges they are told.
void compressRange(AVFrame* frame) {
    // Built once, on first use, so each sample costs one lookup. The first table is for luma, the
    // second for chroma.
    static const auto tables = [] {
        std::array<std::array<std::uint8_t, 256>, 2> t{};
        for (int v = 0; v < 256; ++v) {
            // Luma 0..255 maps to 16..235, and the 127 rounds to nearest: 255 gives 16 + 55972 /
            // 255 = 235, and 0 gives 16.
            t[0][static_cast<std::size_t>(v)] =
                static_cast<std::uint8_t>(16 + (v * 219 + 127) / 255);
            // Chroma maps to 16..240 and neutral grey must stay put: 128 gives 16 + 28799 / 255 =
            // 16 + 112 = 128, so colourless areas take on no tint.
            t[1][static_cast<std::size_t>(v)] =
                static_cast<std::uint8_t>(16 + (v * 224 + 127) / 255);
        }
        return t;
    }();
    // Rounded up so that an odd last luma row still has its chroma row: 1080 rows give 540, 1081
    // give 541.
    const int chromaRows = (frame->height + 1) / 2;
    for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
        const auto& table = tables[plane == 0 ? 0 : 1];
        const int rows = plane == 0 ? frame->height : chromaRows;
        // NV12 interleaves both chroma components in one plane, so its chroma row is as many bytes
        // as the luma row. With a width of 1920 that is 1920 bytes, against 960 in each chroma
        // plane of planar 4:2:0.
        const int bytes =
            plane == 0 || frame->format == AV_PIX_FMT_NV12 ? frame->width : (frame->width + 1) / 2;
        for (int y = 0; y < rows; ++y) {
            // Rows are stepped by linesize, which may exceed the visible width; the padding behind
            // each row is left alone.
            std::uint8_t* row =
                frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
            for (int x = 0; x < bytes; ++x) {
                row[x] = table[row[x]];
            }
        }
    }
}

// Drops the returned status on purpose: one refused option does not stop the session from opening.
void setOption(AVCodecContext* context, const char* key, const std::string& value) {
    // Each family is given only its own options, so a refusal is worth a line; the session is
    // used as configured so far.
    LibavcodecCompressionSession::setEncoderOption(context, key, value);
}

// Real-time options of each encoder family: no reordering, no look-ahead, zero-latency tuning
// and key frames on request that are IDR/IRAP pictures, so the iPad can start decoding there.
void applyEncoderOptions(AVCodecContext* context, const std::string& name, int threads) {
    // The options land in the encoder's private data and are read when the codec is opened, so
    // this has to run before avcodec_open2. An encoder name that matches no branch keeps its
    // defaults.
    if (name == "libx264") {
        setOption(context, "preset", "ultrafast");
        setOption(context, "tune", "zerolatency");
        setOption(context, "forced-idr", "1");
        setOption(context, "x264-params", "rc-lookahead=0:sync-lookahead=0:scenecut=0");
    } else if (name == "libx265") {
        // With threads = 4 the parameter string below ends in "pools=4".
        setOption(context, "preset", "ultrafast");
        setOption(context, "tune", "zerolatency");
        setOption(context, "forced-idr", "1");
        // The wrapper leaves x265's own thread pool at one thread per core.
        setOption(context, "x265-params",
                  "log-level=error:frame-threads=1:rc-lookahead=0:scenecut=0:pools=" +
                      std::to_string(threads));
    } else if (name.ends_with("_nvenc")) {
        setOption(context, "preset", "p1");
        setOption(context, "tune", "ull");
        setOption(context, "zerolatency", "1");
        setOption(context, "delay", "0");
        setOption(context, "rc-lookahead", "0");
        setOption(context, "forced-idr", "1");
    } else if (isVAAPIEncoder(name)) {
        setOption(context, "rc_mode", "VBR");
        // One picture in flight, so the encoder does not hold a finished packet back while it
        // waits for further pictures.
        setOption(context, "async_depth", "1");
    }
}

} // namespace

// Owns the libavcodec and swscale objects of a session. open fills it step by step, and each early
// return there frees whatever exists so far through the destructor.
struct LibavcodecCompressionSession::Contexts {
    AVCodecContext* codec = nullptr;
    AVBufferRef* device = nullptr;
    AVFrame* frame = nullptr;
    // Points at a captured picture the encoder reads in place.
    AVFrame* lentFrame = nullptr;
    AVFrame* hardwareFrame = nullptr;
    AVPacket* packet = nullptr;
    SwsContext* scaler = nullptr;
    // The source layout the scaler was made for; convert rebuilds the scaler when a picture
    // arrives in another one.
    AVPixelFormat scalerSource = AV_PIX_FMT_NONE;
    // The layout the encoder is fed from memory. For VAAPI it is the layout of the picture before
    // the upload, not the codec's own pix_fmt.
    AVPixelFormat softwareFormat = AV_PIX_FMT_YUV420P;
    // Handles to the pictures the encoder still references, one per slot; a slot is emptied by
    // the encoder's last unreference of the picture. Touched on the output thread only, and in
    // the destructor once that thread has ended.
    std::array<platform::PixelBuffer, 8> lent;

    // The free functions accept null, so a half-filled object can be destroyed too. Freeing the
    // codec drops its last references to lent pictures, which makes releaseLent write into lent.
    // That works because members are destroyed only after this body has finished; the codec must
    // not be freed any later than here.
    ~Contexts() {
        sws_freeContext(scaler);
        av_packet_free(&packet);
        av_frame_free(&hardwareFrame);
        av_frame_free(&lentFrame);
        av_frame_free(&frame);
        avcodec_free_context(&codec);
        av_buffer_unref(&device);
    }
};

std::int32_t LibavcodecCompressionSession::setEncoderOption(AVCodecContext* context,
                                                            const char* key,
                                                            const std::string& value) {
    // Addresses the encoder's private options only; with no search flags, a key that belongs to
    // the generic codec context is not found and comes back as an error.
    const int status = av_opt_set(context->priv_data, key, value.c_str(), 0);
    if (status < 0) {
        encoderLog().error("Encoder property {} rejected ({})", key, status);
    }
    return status;
}

// Sets status ahead of each step that can fail, so that an early return already carries a reason.
// The order matters: fields, options and the hardware frames context have to be in place before
// avcodec_open2, and the output thread starts only once everything else has succeeded.
std::unique_ptr<LibavcodecCompressionSession>
LibavcodecCompressionSession::open(const std::string& encoderName, const SessionConfig& config,
                                   const std::string& renderNode, std::int32_t& status) {
    status = AVERROR_ENCODER_NOT_FOUND;
    const AVCodec* encoder = avcodec_find_encoder_by_name(encoderName.c_str());
    if (encoder == nullptr) {
        return nullptr;
    }
    auto av = std::make_unique<Contexts>();
    av->codec = avcodec_alloc_context3(encoder);
    av->frame = av_frame_alloc();
    av->lentFrame = av_frame_alloc();
    av->packet = av_packet_alloc();
    // Stands for the allocation checks that follow and is overwritten by the next call that
    // reports a status.
    status = AVERROR(ENOMEM);
    if (av->codec == nullptr || av->frame == nullptr || av->lentFrame == nullptr ||
        av->packet == nullptr) {
        return nullptr;
    }
    const bool vaapi = isVAAPIEncoder(encoderName);
    // NV12 is what capture delivers: every encoder but libx265 takes it as it is.
    av->softwareFormat = encoderName == "libx265" ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_NV12;
    AVCodecContext* c = av->codec;
    c->width = static_cast<int>(config.width);
    c->height = static_cast<int>(config.height);
    // Presentation times are nanoseconds of the uptime clock; the frame rate is given apart,
    // because the software encoders derive their rate control from it, not from the time base.
    c->time_base = AVRational{1, 1'000'000'000};
    // Whole frames per second, written as a fraction over 1.
    c->framerate = AVRational{static_cast<int>(config.framesPerSecond), 1};
    c->bit_rate = config.bitsPerSecond;
    // The limit is given as bytes per window, the encoder wants bits per second: 250,000 bytes in
    // a window of 0.5 s give 250,000 * 8 / 0.5 = 4,000,000 bit/s.
    c->rc_max_rate = static_cast<std::int64_t>(static_cast<double>(config.maxBytesPerWindow) * 8 /
                                               config.rateWindowSeconds);
    // The buffer holds one window's worth of bits, 2,000,000 for 250,000 bytes. The field is an
    // int, so larger products are capped instead of wrapping to a negative size.
    c->rc_buffer_size = static_cast<int>(
        std::min<std::int64_t>(config.maxBytesPerWindow * 8, std::numeric_limits<int>::max()));
    // drainPackets matches packets to handlers by rising presentation time. B-frames would make
    // packets leave in another order and break that.
    c->max_b_frames = 0;
    c->gop_size = static_cast<int>(config.maxKeyFrameInterval);
    c->thread_count = config.threads;
    // The global header flag puts the parameter sets into extradata, from where the constructor
    // copies them to headers_ for each sample.
    c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER | AV_CODEC_FLAG_LOW_DELAY;
    // The stream is tagged as video range for any source. That holds because input lends only
    // video-range pictures and convert compresses full-range ones.
    c->color_range = AVCOL_RANGE_MPEG;
    c->color_primaries =
        config.primaries == ColorPrimaries::displayP3 ? AVCOL_PRI_SMPTE432 : AVCOL_PRI_BT709;
    c->color_trc = AVCOL_TRC_BT709;
    c->colorspace = AVCOL_SPC_BT709;
    applyEncoderOptions(c, encoderName, config.threads);

    if (vaapi) {
        if (renderNode.empty()) {
            return nullptr;
        }
        status = av_hwdevice_ctx_create(&av->device, AV_HWDEVICE_TYPE_VAAPI, renderNode.c_str(),
                                        nullptr, 0);
        if (status < 0) {
            return nullptr;
        }
        AVBufferRef* frames = av_hwframe_ctx_alloc(av->device);
        if (frames == nullptr) {
            status = AVERROR(ENOMEM);
            return nullptr;
        }
        // The frames context describes the surfaces the pictures are uploaded to. Its format,
        // layout and size must be set before av_hwframe_ctx_init, and NV12 here has to agree with
        // softwareFormat, the layout of the frames that are transferred.
        auto* framesContext = reinterpret_cast<AVHWFramesContext*>(frames->data);
        framesContext->format = AV_PIX_FMT_VAAPI;
        framesContext->sw_format = AV_PIX_FMT_NV12;
        framesContext->width = c->width;
        framesContext->height = c->height;
        framesContext->initial_pool_size = 4;
        status = av_hwframe_ctx_init(frames);
        if (status < 0) {
            // Until it is handed to the codec context, this reference belongs to this function and
            // has to be dropped by hand.
            av_buffer_unref(&frames);
            return nullptr;
        }
        // The codec context takes over the reference, and avcodec_free_context releases it; it
        // must not be unreferenced here as well.
        c->hw_frames_ctx = frames;
        c->pix_fmt = AV_PIX_FMT_VAAPI;
        av->hardwareFrame = av_frame_alloc();
        if (av->hardwareFrame == nullptr) {
            status = AVERROR(ENOMEM);
            return nullptr;
        }
    } else {
        c->pix_fmt = av->softwareFormat;
    }
    status = avcodec_open2(c, encoder, nullptr);
    if (status < 0) {
        return nullptr;
    }
    // Format and size have to be set first, since av_frame_get_buffer derives the planes from
    // them. This frame is the target of convert and is reused from picture to picture.
    av->frame->format = av->softwareFormat;
    av->frame->width = c->width;
    av->frame->height = c->height;
    status = av_frame_get_buffer(av->frame, 0);
    if (status < 0) {
        return nullptr;
    }
    const Codec codec = encoder->id == AV_CODEC_ID_HEVC ? Codec::hevc : Codec::h264;
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<LibavcodecCompressionSession> session(
        new LibavcodecCompressionSession(std::move(av), codec, encoderName));
    status = 0;
    return session;
}

// Takes over an opened codec. The thread starts as the last step because run may use headers_,
// pending_ and the queue at once.
LibavcodecCompressionSession::LibavcodecCompressionSession(std::unique_ptr<Contexts> contexts,
                                                           Codec codec, std::string encoderName)
    : av_(std::move(contexts)), codec_(codec), encoderName_(std::move(encoderName)) {
    // An encoder that offers no extradata leaves headers_ empty, and its samples then carry empty
    // headers.
    if (av_->codec->extradata != nullptr && av_->codec->extradata_size > 0) {
        headers_.assign(av_->codec->extradata, av_->codec->extradata + av_->codec->extradata_size);
    }
    // Room for as many entries as there are lent slots. A longer queue still works but allocates.
    jobs_.reserve(av_->lent.size());
    pending_.reserve(av_->lent.size());
    thread_ = std::thread([this] { run(); });
}

// Jobs still queued are discarded without a call to their handlers; a job already being encoded
// runs to its end. The thread has to be joined before av_ goes away, because it uses those objects
// without a lock. Must run on a thread other than the output thread, which cannot join itself.
LibavcodecCompressionSession::~LibavcodecCompressionSession() {
    {
        const std::lock_guard guard(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    thread_.join();
}

// Returns once the picture is queued; 0 means accepted, not encoded. When a status other than 0 is
// returned the handler is not called.
std::int32_t LibavcodecCompressionSession::encode(platform::PixelBuffer picture,
                                                  std::int64_t presentationTimeNs,
                                                  bool forceKeyFrame, OutputHandler handler) {
    // The scaler, the lent frame and the hardware surfaces are all set up for the codec's size, so
    // a picture of another size would be read with the wrong bounds.
    if (!picture || picture.width() != av_->codec->width ||
        picture.height() != av_->codec->height) {
        return AVERROR(EINVAL);
    }
    {
        const std::lock_guard guard(mutex_);
        if (brokenStatus_ != 0) {
            return brokenStatus_;
        }
        if (stopping_) {
            return AVERROR_EXIT;
        }
        jobs_.push_back(
            {std::move(picture), presentationTimeNs, forceKeyFrame, std::move(handler)});
    }
    changed_.notify_all();
    return 0;
}

// Waits until the queue is empty and no job is in work, or the session is stopping. It does not
// look at pending_, so a picture the encoder still holds back is not waited for. A handler must
// not call it: busy_ stays true while the handler runs, and the wait would not end.
void LibavcodecCompressionSession::flush() {
    std::unique_lock guard(mutex_);
    changed_.wait(guard, [&] { return stopping_ || (jobs_.empty() && !busy_); });
}

// Body of the output thread. The mutex is held only to take a job and to change the flags, so
// encode can queue further pictures while one is compressed.
void LibavcodecCompressionSession::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock guard(mutex_);
            changed_.wait(guard, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.erase(jobs_.begin());
            // Set under the same lock that removes the job; otherwise flush could see an empty
            // queue and an idle thread while this job is still ahead.
            busy_ = true;
        }
        encodeJob(job);
        // Lets go of the picture and the handler before busy_ is cleared, so that neither is still
        // held by the job when flush returns.
        job = {};
        {
            const std::lock_guard guard(mutex_);
            busy_ = false;
        }
        // Wakes flush; the same condition variable also announces new jobs and the stop, hence
        // notify_all.
        changed_.notify_all();
    }
}

// Copies the picture into the session's own frame in the encoder's layout, and compresses the
// range if it is full. Source and target have the same size, so the scaler changes only the
// layout.
std::int32_t LibavcodecCompressionSession::convert(const platform::PixelBuffer& picture) {
    const AVPixelFormat source = sourceFormat(picture.format());
    const bool fullRange = picture.colorRange() == platform::ColorRange::full;
    if (av_->scaler == nullptr || av_->scalerSource != source) {
        sws_freeContext(av_->scaler);
        av_->scaler = sws_getContext(av_->frame->width, av_->frame->height, source,
                                     av_->frame->width, av_->frame->height, av_->softwareFormat,
                                     SWS_POINT, nullptr, nullptr, nullptr);
        // A failed scaler is recorded as no source, so the next picture tries again.
        av_->scalerSource = av_->scaler != nullptr ? source : AV_PIX_FMT_NONE;
        if (av_->scaler == nullptr) {
            return AVERROR(EINVAL);
        }
    }
    // The encoder may still hold a reference to this frame from an earlier send. Writing into it
    // then would change a picture being compressed, so the frame gets fresh buffers first.
    const std::int32_t writable = av_frame_make_writable(av_->frame);
    if (writable < 0) {
        return writable;
    }
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < picture.planeCount(); ++i) {
        planes[i] = picture.plane(i);
        strides[i] = static_cast<int>(picture.stride(i));
    }
    sws_scale(av_->scaler, planes, strides, 0, av_->frame->height, av_->frame->data,
              av_->frame->linesize);
    if (fullRange) {
        compressRange(av_->frame);
    }
    return 0;
}

// Picks the cheapest way to feed the encoder. A picture is used in place if its layout matches and
// it is video range; for software input a free slot is needed too, so with all 8 slots taken the
// ninth picture is copied by convert instead. The returned frame belongs to the session.
AVFrame* LibavcodecCompressionSession::input(const platform::PixelBuffer& picture,
                                             std::int32_t& status) {
    status = 0;
    const bool inPlace = sourceFormat(picture.format()) == av_->softwareFormat &&
                         picture.colorRange() == platform::ColorRange::video;
    auto slot = std::ranges::find_if(av_->lent, [](const auto& held) { return !held; });
    if (!inPlace || (av_->hardwareFrame == nullptr && slot == av_->lent.end())) {
        status = convert(picture);
        return status == 0 ? av_->frame : nullptr;
    }
    AVFrame* frame = av_->lentFrame;
    // Clears what an earlier picture left in the frame before new plane pointers go in.
    av_frame_unref(frame);
    frame->format = av_->softwareFormat;
    frame->width = av_->codec->width;
    frame->height = av_->codec->height;
    for (int i = 0; i < picture.planeCount(); ++i) {
        // The encoder only reads its input.
        frame->data[i] = const_cast<std::uint8_t*>(picture.plane(i));
        frame->linesize[i] = static_cast<int>(picture.stride(i));
    }
    if (av_->hardwareFrame != nullptr) {
        // The upload copies the picture; a plain view suffices.
        return frame;
    }
    // Sent frames must be reference counted, or libavcodec copies them. The reference ends in
    // releaseLent once the encoder has let go of the picture.
    const int last = picture.planeCount() - 1;
    // The buffer spans from the first plane to the end of the last, which takes the planes to lie
    // in rising order in one block. NV12 at 1920x1080 with a stride of 1920 and no gap gives
    // 2,073,600 + 1,036,800 = 3,110,400 bytes.
    const auto bytes = static_cast<std::size_t>(picture.plane(last) - picture.plane(0)) +
                       static_cast<std::size_t>(picture.stride(last) * picture.planeHeight(last));
    // The slot's address travels with the buffer and must stay valid until releaseLent runs; the
    // array in Contexts does not move. The read-only flag makes a would-be writer copy the frame
    // first. The slot is filled only after this succeeds, so a failure leaves it free.
    frame->buf[0] =
        av_buffer_create(frame->data[0], bytes, releaseLent, &*slot, AV_BUFFER_FLAG_READONLY);
    if (frame->buf[0] == nullptr) {
        status = AVERROR(ENOMEM);
        return nullptr;
    }
    *slot = picture;
    return frame;
}

// Sends one picture and reports what comes out. A failure before or during the send becomes the
// session's sticky status and reaches this job's handler as well as the ones still waiting.
void LibavcodecCompressionSession::encodeJob(Job& job) {
    std::int32_t status = 0;
    // The job keeps the picture until its frame is sent: an upload reads it in place.
    AVFrame* frame = input(job.picture, status);
    if (status == 0 && av_->hardwareFrame != nullptr) {
        // Returns the previous surface to the pool, unless the encoder still references it, and
        // leaves the frame blank for the next one.
        av_frame_unref(av_->hardwareFrame);
        status = av_hwframe_get_buffer(av_->codec->hw_frames_ctx, av_->hardwareFrame, 0);
        if (status == 0) {
            status = av_hwframe_transfer_data(av_->hardwareFrame, frame, 0);
        }
        frame = av_->hardwareFrame;
    }
    if (status == 0) {
        frame->pts = job.pts;
        // Written for each picture, because the converted frame is reused and would otherwise keep
        // the key-frame request of an earlier one.
        frame->pict_type = job.forceKeyFrame ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        // Queued before the send, so the handler is in place when drainPackets looks for it. If
        // the send fails it is taken back, and failPending does not call it a second time.
        pending_.push_back({job.pts, std::move(job.handler)});
        status = avcodec_send_frame(av_->codec, frame);
        // The encoder holds its own reference to a lent picture for as long as it needs it.
        av_frame_unref(av_->lentFrame);
        if (status < 0) {
            job.handler = std::move(pending_.back().handler);
            pending_.pop_back();
        }
    }
    if (status < 0) {
        {
            // The lock is released before any handler runs, so a handler may call encode; it then
            // gets this status back.
            const std::lock_guard guard(mutex_);
            brokenStatus_ = status;
        }
        EncodedSample failed;
        failed.status = status;
        if (job.handler) {
            job.handler(failed);
        }
        failPending(status);
        return;
    }
    drainPackets();
}

// Takes packets until the encoder asks for more input; one send may yield none, one or several.
void LibavcodecCompressionSession::drainPackets() {
    for (;;) {
        const int received = avcodec_receive_packet(av_->codec, av_->packet);
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
            return;
        }
        if (received < 0) {
            {
                const std::lock_guard guard(mutex_);
                brokenStatus_ = received;
            }
            failPending(received);
            return;
        }
        // Without reordering packets leave in submission order; a picture the encoder skipped
        // has no packet and is reported as dropped before the next one.
        while (!pending_.empty() && pending_.front().pts < av_->packet->pts) {
            auto skipped = std::move(pending_.front());
            pending_.erase(pending_.begin());
            EncodedSample dropped;
            dropped.dropped = true;
            if (skipped.handler) {
                skipped.handler(dropped);
            }
        }
        if (!pending_.empty()) {
            // Moved out and removed first, so the entry is gone before foreign code runs.
            auto done = std::move(pending_.front());
            pending_.erase(pending_.begin());
            EncodedSample sample;
            sample.annexB = {av_->packet->data, static_cast<std::size_t>(av_->packet->size)};
            sample.headers = headers_;
            if (done.handler) {
                done.handler(sample);
            }
        }
        // Only after the handler has returned, since the sample was made from the packet's data
        // pointer; the bytes must not be used through that pointer afterwards.
        av_packet_unref(av_->packet);
    }
}

// Empties pending_ from the oldest on, giving each waiting handler the status exactly once.
void LibavcodecCompressionSession::failPending(std::int32_t status) {
    while (!pending_.empty()) {
        auto failed = std::move(pending_.front());
        pending_.erase(pending_.begin());
        EncodedSample sample;
        sample.status = status;
        if (failed.handler) {
            failed.handler(sample);
        }
    }
}

} // namespace slatewick::platform::encode
