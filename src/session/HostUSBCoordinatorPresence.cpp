#include "session/HostUSBCoordinator.hpp"

#include "core/IPadModelCatalog.hpp"
#include "session/ConnectFailure.hpp"

#include <algorithm>

namespace slatewick::session {

namespace {

using platform::DefaultsValue;
using transport::USBMuxDevice;
using transport::USBMuxEvent;

constexpr std::int64_t minimumReportedPixels = 2;
constexpr std::int64_t maximumReportedPixels = 16384;

// The cached dictionary only when every value is a string; anything else counts as absent.
std::optional<std::map<std::string, std::string>>
readModelCache(const platform::DefaultsStore& defaults) {
    const auto stored = defaults.dictionary(HostUSBCoordinator::modelCacheKey);
    if (!stored) {
        return std::nullopt;
    }
    std::map<std::string, std::string> cache;
    for (const auto& [serial, value] : *stored) {
        const auto* text = value.getIf<std::string>();
        if (!text) {
            return std::nullopt;
        }
        cache.emplace(serial, *text);
    }
    return cache;
}

std::vector<std::string> readRecentSerials(const platform::DefaultsStore& defaults) {
    std::vector<std::string> recent;
    if (const auto stored = defaults.array(HostUSBCoordinator::modelCacheRecentKey)) {
        for (const auto& value : *stored) {
            if (const auto* text = value.getIf<std::string>()) {
                recent.push_back(*text);
            }
        }
    }
    return recent;
}

std::optional<std::string> modelNameFor(const std::optional<std::string>& identifier) {
    if (!identifier) {
        return std::nullopt;
    }
    const auto name = core::IPadModelCatalog::modelName(*identifier);
    return name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
}

} // namespace

// One usbmuxd event stream and the thread that hands its events to the main thread. The
// stream is shared with that thread so that cancelling it from the main thread wakes the
// thread's wait.
struct HostUSBCoordinator::DevicePresenceWatch {
    std::uint64_t generation = 0;
    std::shared_ptr<transport::USBMuxEventStream> stream;
    std::thread pump;
    platform::Timer reopen;

    void stopStream() {
        reopen.cancel();
        if (stream) {
            stream->cancel();
        }
        if (pump.joinable()) {
            pump.join();
        }
        stream.reset();
    }
    ~DevicePresenceWatch() { stopStream(); }
};

void HostUSBCoordinator::startDevicePresence() {
    if (shuttingDown_ || !suspensions_.empty() || devicePresenceTask_) {
        return;
    }
    devicePresenceTask_ = std::make_shared<DevicePresenceWatch>();
    devicePresenceTask_->generation = ++devicePresenceGeneration_;
    openDeviceStream();
}

void HostUSBCoordinator::stopDevicePresence() {
    // Bumped first: whatever the old pump already posted is dropped.
    ++devicePresenceGeneration_;
    devicePresenceTask_.reset();
}

void HostUSBCoordinator::openDeviceStream() {
    auto& watch = *devicePresenceTask_;
    watch.stopStream();
    const auto generation = watch.generation;
    auto onListening = [&executor = executor_, generation, weak = weak_from_this()] {
        executor.post([weak, generation] {
            const auto self = weak.lock();
            if (self && self->devicePresenceTask_ &&
                self->devicePresenceTask_->generation == generation) {
                self->handleDeviceStreamListening();
            }
        });
    };
    try {
        watch.stream = std::make_shared<transport::USBMuxEventStream>(
            deviceEventStreamProvider_ ? deviceEventStreamProvider_(std::move(onListening))
                                       : transport::USBMuxClient(usbmuxdSocketPath_, {}, clock_)
                                             .listenForDevices(std::move(onListening)));
    } catch (...) {
        handleDeviceStreamEnded(std::current_exception());
        return;
    }
    watch.pump = std::thread(
        [stream = watch.stream, &executor = executor_, generation, weak = weak_from_this()] {
            const auto deliver = [&](std::function<void(HostUSBCoordinator&)> work) {
                executor.post([weak, generation, work = std::move(work)] {
                    const auto self = weak.lock();
                    if (self && self->devicePresenceTask_ &&
                        self->devicePresenceTask_->generation == generation) {
                        work(*self);
                    }
                });
            };
            try {
                while (auto event = stream->next()) {
                    deliver([event = std::move(*event)](HostUSBCoordinator& self) {
                        self.handleDeviceEvent(event);
                    });
                }
                // A stream that ends quietly was not failing: nothing reopens it.
                deliver([](HostUSBCoordinator& self) { self.handleDeviceStreamEnded(nullptr); });
            } catch (...) {
                deliver([error = std::current_exception()](HostUSBCoordinator& self) {
                    self.handleDeviceStreamEnded(error);
                });
            }
        });
}

void HostUSBCoordinator::handleDeviceEvent(const USBMuxEvent& event) {
    if (shuttingDown_ || !suspensions_.empty()) {
        return;
    }
    if (const auto* attached = event.asAttached()) {
        const auto& device = attached->device;
        const auto known = attachedDevicesByID_.find(device.deviceID);
        if (known == attachedDevicesByID_.end() || known->second != device) {
            probeRetryAfter_.erase(device.deviceID);
        }
        attachedDevicesByID_[device.deviceID] = device;
    } else if (const auto* detached = event.asDetached()) {
        probeRetryAfter_.erase(detached->deviceID);
        attachedDevicesByID_.erase(detached->deviceID);
    }
    refreshAttachedDevices();

    const auto stillAttached = [this](const std::optional<USBMuxDevice>& device) {
        const auto found =
            device ? attachedDevicesByID_.find(device->deviceID) : attachedDevicesByID_.end();
        return found != attachedDevicesByID_.end() && found->second == *device;
    };
    if (connectedDevice_) {
        if (stillAttached(connectedDevice_)) {
            return;
        }
        endSession("USB device disconnected", false, sessionResumeSerial());
    }
    if (stillAttached(standbyDevice_)) {
        probeStandby();
        return;
    }
    if (const auto issue = sessionIssue.get();
        issue && issue->code == SessionIssue::Code::usbmuxUnavailable) {
        sessionIssue.set(std::nullopt);
    }
    if (attachedDevicesByID_.empty()) {
        lastFailedProbe_.reset();
        autoStartPending_ = settings.get().autoStartSession;
        ipadPixels_.reset();
    }
    setStatusNote(attachedDevicesByID_.empty() ? std::string(waitingForIPadNote)
                                               : std::string("iPad detected over USB-C"));
    probeStandby();
}

void HostUSBCoordinator::handleDeviceStreamListening() {
    if (shuttingDown_ || !suspensions_.empty()) {
        return;
    }
    // The daemon is back. Devices it knows are announced next, but with none plugged in no
    // event follows: the outage's issue and note must not outlive it.
    if (const auto issue = sessionIssue.get();
        issue && issue->code == SessionIssue::Code::usbmuxUnavailable) {
        sessionIssue.set(std::nullopt);
    }
    if (attachedDevicesByID_.empty() && statusNote.get() == waitingForUsbmuxdNote) {
        setStatusNote(std::string(waitingForIPadNote));
    }
}

void HostUSBCoordinator::handleDeviceStreamEnded(const std::exception_ptr& error) {
    if (shuttingDown_ || !suspensions_.empty()) {
        return;
    }
    auto serial = sessionResumeSerial();
    if (!serial) {
        serial = resumeSerial_;
    }
    const bool pendingAutoStart = autoStartPending_;
    attachedDevicesByID_.clear();
    probeRetryAfter_.clear();
    lastFailedProbe_.reset();
    ipadPixels_.reset();
    refreshAttachedDevices();
    endSession(std::string(waitingForUsbmuxdNote), false, std::nullopt);
    // The iPad comes back with the daemon: its interrupted session resumes then.
    resumeSerial_ = std::move(serial);
    autoStartPending_ = pendingAutoStart;
    if (!error) {
        return;
    }
    auto issue = deviceStreamFailureIssue(error);
    // Retried every second while the daemon is away: said once per outage, not each time.
    const auto shown = sessionIssue.get();
    if (shown && *shown == issue) {
        logger_.debug("Device events failed again: {}", issue.detail);
    } else {
        logger_.error("Device events failed: {}", issue.detail);
    }
    sessionIssue.set(std::move(issue));
    if (devicePresenceTask_) {
        devicePresenceTask_->reopen =
            executor_.postAfter(devicePresenceRetryDelay,
                                [weak = weak_from_this(), generation = devicePresenceGeneration_] {
                                    const auto self = weak.lock();
                                    if (self && self->devicePresenceTask_ &&
                                        self->devicePresenceGeneration_ == generation) {
                                        self->openDeviceStream();
                                    }
                                });
    }
}

void HostUSBCoordinator::refreshAttachedDevices() {
    std::vector<USBMuxDevice> list;
    for (const auto& [id, device] : attachedDevicesByID_) {
        list.push_back(device);
    }
    std::optional<std::string> serial;
    const auto& shown = connectedDevice_ ? connectedDevice_ : standbyDevice_;
    if (const auto found =
            shown ? attachedDevicesByID_.find(shown->deviceID) : attachedDevicesByID_.end();
        found != attachedDevicesByID_.end()) {
        serial = found->second.serialNumber;
    } else if (!list.empty()) {
        serial = list.front().serialNumber;
    }
    attachedDevices.set(std::move(list));
    if (!serial) {
        connectedDeviceModelName.set(std::nullopt);
        return;
    }
    if (auto name = modelNameFor(cachedModelIdentifier(*serial))) {
        connectedDeviceModelName.set(std::move(name));
    } else if (!connectedDevice_) {
        // The name of a live session's iPad stays until the session ends.
        connectedDeviceModelName.set(std::nullopt);
    }
}

platform::DefaultsStore& HostUSBCoordinator::modelCacheDefaults() const {
    return modelCacheDefaults_ ? *modelCacheDefaults_ : settingsStore_.defaults();
}

std::optional<std::string>
HostUSBCoordinator::cachedModelIdentifier(const std::string& serialNumber) const {
    if (serialNumber.empty()) {
        return std::nullopt;
    }
    const auto cache = readModelCache(modelCacheDefaults());
    if (!cache) {
        return std::nullopt;
    }
    const auto found = cache->find(serialNumber);
    return found == cache->end() ? std::nullopt : std::optional<std::string>(found->second);
}

void HostUSBCoordinator::recordDeviceIdentity(const protocol::DeviceIdentityPacket& identity,
                                              const std::optional<std::string>& serialNumber) {
    const auto inRange = [](const std::optional<std::int64_t>& pixels) {
        return pixels && *pixels >= minimumReportedPixels && *pixels <= maximumReportedPixels;
    };
    if (inRange(identity.screenPixelWidth) && inRange(identity.screenPixelHeight)) {
        const auto before = targetPixelSize();
        ipadPixels_ = PixelSize{*identity.screenPixelWidth, *identity.screenPixelHeight};
        if (!(targetPixelSize() == before)) {
            scheduleGeometryDebounce();
        }
    }
    const auto& identifier = identity.machineIdentifier;
    if (serialNumber && !serialNumber->empty() && !identifier.empty()) {
        auto& defaults = modelCacheDefaults();
        auto cache = readModelCache(defaults).value_or(std::map<std::string, std::string>{});
        const auto oldRecent = readRecentSerials(defaults);
        const auto known = cache.find(*serialNumber);
        const bool unchanged = known != cache.end() && known->second == identifier &&
                               cache.size() <= modelCacheLimit && !oldRecent.empty() &&
                               oldRecent.front() == *serialNumber;
        if (!unchanged) {
            cache[*serialNumber] = identifier;
            std::vector<std::string> recent{*serialNumber};
            const auto consider = [&](const std::string& serial) {
                if (recent.size() < modelCacheLimit && cache.contains(serial) &&
                    std::find(recent.begin(), recent.end(), serial) == recent.end()) {
                    recent.push_back(serial);
                }
            };
            std::for_each(oldRecent.begin(), oldRecent.end(), consider);
            for (const auto& [serial, value] : cache) {
                consider(serial);
            }
            DefaultsValue::Dictionary stored;
            DefaultsValue::Array storedRecent;
            for (const auto& serial : recent) {
                stored.emplace(serial, cache.at(serial));
                storedRecent.emplace_back(serial);
            }
            defaults.set(modelCacheKey, std::move(stored));
            defaults.set(modelCacheRecentKey, std::move(storedRecent));
            try {
                defaults.save();
            } catch (const platform::DefaultsError& error) {
                logger_.error("iPad model cache not saved: {}", error.what());
            }
        }
    }
    connectedDeviceModelName.set(modelNameFor(identifier));
}

} // namespace slatewick::session
