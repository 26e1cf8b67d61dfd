#include "pipeline/PlatformDisplayManager.hpp"

#include "platform/MainExecutor.hpp"
#include "platform/display/DisplayListBackend.hpp"
#include "platform/display/NameBasedUUID.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

namespace slatewick::pipeline {
namespace {

constexpr auto uuidRetryDelay = std::chrono::milliseconds(500);

std::string randomVersion4UUID() {
    std::random_device device;
    platform::display::UUIDBytes bytes{};
    for (auto& byte : bytes) {
        byte = static_cast<std::uint8_t>(device());
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
    return platform::display::uuidText(bytes);
}

} // namespace

PlatformDisplayManager::PlatformDisplayManager(platform::display::DisplayListBackend& backend,
                                               platform::MainExecutor& executor,
                                               RandomUUID randomUUID)
    : backend_(backend), executor_(executor),
      randomUUID_(randomUUID ? std::move(randomUUID) : RandomUUID(randomVersion4UUID)),
      displays_(executor, {}) {
    refreshDisplays();
    std::weak_ptr<Alive> weak = alive_;
    backend_.setNotices({
        .willChange =
            [this, weak] {
                if (!weak.expired() && onTopologyWillChange_) {
                    onTopologyWillChange_();
                }
            },
        .changed =
            [this, weak] {
                if (weak.expired()) {
                    return;
                }
                refreshDisplays();
                if (onTopologyChange_) {
                    onTopologyChange_();
                }
            },
    });
}

PlatformDisplayManager::~PlatformDisplayManager() {
    backend_.setNotices({});
    alive_.reset();
}

std::vector<ActiveDisplayInfo> PlatformDisplayManager::displays() const {
    return displays_.get();
}

void PlatformDisplayManager::refreshDisplays() {
    const auto monitors = backend_.monitors();
    if (monitors.empty()) {
        // Reported every time: a list that cannot be read is news even when it was empty.
        temporaryIDs_.clear();
        displays_.assign({});
        return;
    }
    std::erase_if(temporaryIDs_, [&](const auto& entry) {
        return std::ranges::none_of(monitors, [&](const auto& m) { return m.id == entry.first; });
    });
    std::vector<std::pair<std::string, std::string>> resolved;
    std::vector<ActiveDisplayInfo> list;
    for (const auto& monitor : monitors) {
        ActiveDisplayInfo info;
        info.displayID = monitor.id;
        // A display the host just created is listed once under a temporary id: its own UUID
        // is not trusted before the window system has settled on it.
        const bool fresh = justCreated_.erase(monitor.id) > 0;
        const std::string uuid = fresh ? std::string() : monitor.uuid.value_or(std::string());
        const auto temporary = temporaryIDs_.find(monitor.id);
        if (!uuid.empty()) {
            if (temporary != temporaryIDs_.end()) {
                resolved.emplace_back(temporary->second, uuid);
                temporaryIDs_.erase(temporary);
            }
            info.uuid = uuid;
        } else if (temporary != temporaryIDs_.end()) {
            info.uuid = temporary->second;
        } else {
            info.uuid = "SESSION-" + randomUUID_();
            temporaryIDs_.emplace(monitor.id, info.uuid);
        }
        info.bounds = {monitor.x, monitor.y, monitor.width, monitor.height};
        info.pixelWidth = monitor.pixelWidth;
        info.pixelHeight = monitor.pixelHeight;
        // Keep the pixel counts running the same way as the bounds (a rotated display).
        if ((monitor.width < monitor.height) != (info.pixelWidth < info.pixelHeight)) {
            std::swap(info.pixelWidth, info.pixelHeight);
        }
        const double scale =
            monitor.width > 0 ? static_cast<double>(info.pixelWidth) / monitor.width : 1.0;
        info.scaleFactor = scale < 1 ? 1.0 : scale;
        info.isMain = monitor.isMain;
        list.push_back(std::move(info));
    }
    displays_.set(std::move(list));
    for (const auto& [temporaryID, uuid] : resolved) {
        if (onUUIDResolved_) {
            onUUIDResolved_(temporaryID, uuid);
        }
    }
    if (!temporaryIDs_.empty() && !retryPending_) {
        scheduleRetry();
    }
}

void PlatformDisplayManager::scheduleRetry() {
    retryPending_ = true;
    executor_.postAfter(uuidRetryDelay, [this, weak = std::weak_ptr<Alive>(alive_)] {
        if (weak.expired()) {
            return;
        }
        const auto before = displays();
        refreshDisplays();
        retryPending_ = false;
        if (displays() != before && onTopologyChange_) {
            onTopologyChange_();
        }
    });
}

void PlatformDisplayManager::setOnUUIDResolved(UUIDResolvedHandler handler) {
    onUUIDResolved_ = std::move(handler);
}

void PlatformDisplayManager::setOnTopologyWillChange(TopologyHandler handler) {
    onTopologyWillChange_ = std::move(handler);
}

void PlatformDisplayManager::setOnTopologyChange(TopologyHandler handler) {
    onTopologyChange_ = std::move(handler);
}

void PlatformDisplayManager::noteCreatedDisplay(std::uint32_t displayID) {
    if (std::ranges::any_of(displays(), [&](const auto& d) { return d.displayID == displayID; })) {
        // Already listed under its own UUID: nothing to hide any more.
        return;
    }
    justCreated_.insert(displayID);
}

} // namespace slatewick::pipeline
