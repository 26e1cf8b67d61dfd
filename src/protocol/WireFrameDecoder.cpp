#include "protocol/WireFrameDecoder.hpp"

#include "protocol/BinaryReader.hpp"
#include "protocol/DisplayProtocolError.hpp"

#include <algorithm>

namespace slatewick::protocol {

namespace {

// Dead space allowed at the front of the buffer before the unread tail is moved down.
constexpr std::ptrdiff_t compactionThreshold = 65'536;

} // namespace

WireFrameDecoder::WireFrameDecoder(std::uint32_t payloadLimit)
    : payloadLimit_(std::min(payloadLimit, DisplayProtocolConstants::maxPayloadSize)) {}

std::size_t WireFrameDecoder::bufferedByteCount() const noexcept {
    std::size_t count = buffer_.size() - static_cast<std::size_t>(readOffset_);
    if (pending_) {
        count += static_cast<std::size_t>(DisplayProtocolConstants::headerSize) +
                 pending_->payload.size();
    }
    return count;
}

void WireFrameDecoder::appendBytes(ByteView bytes) {
    if (pending_) {
        const std::size_t missing = pending_->length - pending_->payload.size();
        const std::size_t take = std::min(missing, bytes.size());
        pending_->payload.insert(pending_->payload.end(), bytes.begin(),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (bytes.empty()) {
            return;
        }
    }
    if (readOffset_ == static_cast<std::ptrdiff_t>(buffer_.size())) {
        buffer_.clear();
        readOffset_ = 0;
    }
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void WireFrameDecoder::resetAndThrow(const DisplayProtocolError& error) {
    Bytes().swap(buffer_);
    readOffset_ = 0;
    pending_.reset();
    throw error;
}

void WireFrameDecoder::compact() {
    if (readOffset_ == static_cast<std::ptrdiff_t>(buffer_.size())) {
        buffer_.clear();
        readOffset_ = 0;
    } else if (readOffset_ >= compactionThreshold) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + readOffset_);
        readOffset_ = 0;
    }
}

std::optional<WireFrame> WireFrameDecoder::nextFrame() {
    if (pending_) {
        if (pending_->payload.size() < pending_->length) {
            return std::nullopt;
        }
        WireFrame frame{DisplayProtocolConstants::version, pending_->type,
                        std::move(pending_->payload)};
        pending_.reset();
        return frame;
    }

    const std::ptrdiff_t available = static_cast<std::ptrdiff_t>(buffer_.size()) - readOffset_;
    if (available < DisplayProtocolConstants::headerSize) {
        return std::nullopt;
    }
    const ByteView unread = ByteView(buffer_).subspan(static_cast<std::size_t>(readOffset_));
    BinaryReader header(unread.first(DisplayProtocolConstants::headerSize));
    const std::uint32_t magic = header.readU32();
    if (magic != DisplayProtocolConstants::magic) {
        resetAndThrow(DisplayProtocolError::invalidMagic(magic));
    }
    const std::uint8_t version = header.readU8();
    if (version != DisplayProtocolConstants::version) {
        resetAndThrow(DisplayProtocolError::unsupportedVersion(version));
    }
    const std::uint8_t typeCode = header.readU8();
    const auto type = messageTypeFromCode(typeCode);
    if (!type) {
        resetAndThrow(DisplayProtocolError::unknownMessageType(typeCode));
    }
    const std::uint32_t length = header.readU32();
    if (length > payloadLimit_) {
        resetAndThrow(DisplayProtocolError::payloadTooLarge(std::int64_t{length}));
    }

    const ByteView body = unread.subspan(DisplayProtocolConstants::headerSize);
    if (body.size() >= length) {
        WireFrame frame{DisplayProtocolConstants::version, *type,
                        Bytes(body.begin(), body.begin() + length)};
        readOffset_ += DisplayProtocolConstants::headerSize + static_cast<std::ptrdiff_t>(length);
        compact();
        return frame;
    }

    // The rest of this payload will be appended straight into the frame's own buffer. The
    // reservation is bounded by payloadLimit, and pages are only touched as bytes arrive.
    PendingFrame pending{*type, length, {}};
    pending.payload.reserve(length);
    pending.payload.assign(body.begin(), body.end());
    pending_ = std::move(pending);
    buffer_.clear();
    readOffset_ = 0;
    return std::nullopt;
}

} // namespace slatewick::protocol
