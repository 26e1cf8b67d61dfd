#include "session/HostUSBCoordinator.hpp"

#include "core/FrontmostAppContext.hpp"
#include "platform/CurrentThread.hpp"
#include "platform/HostName.hpp"
#include "protocol/WireFrameDecoder.hpp"
#include "session/ConnectFailure.hpp"

#include <algorithm>
#include <cctype>

namespace slatewick::session {

namespace {

using protocol::DisplayMessage;
using transport::USBMuxDevice;

constexpr std::uint32_t standbyPayloadLimit = 2 * 1024 * 1024;
constexpr std::ptrdiff_t standbyReadChunk = 65536;
const std::string standbyWaitingNote = "Waiting for iPad standby";

std::string trimmed(std::string_view text) {
    const auto isSpace = [](unsigned char c) {
        return std::isspace(c) != 0;
    };
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::uint64_t nanos(std::chrono::nanoseconds d) {
    return static_cast<std::uint64_t>(d.count());
}

} // namespace

core::WorkspaceConfig HostUSBCoordinator::currentClientWorkspaceConfig() const {
    const auto current = settings.get();
    const auto app = frontmostAppMonitor_.currentApp();
    auto document = input::PencilShortcutResolver::clientWorkspaceConfig(
        current.workspaceConfig,
        core::FrontmostAppContext{app.bundleIdentifier, app.appName, app.windowTitle},
        current.pencilShortcuts);
    document.setHostName(computerName_ ? computerName_() : platform::computerName());
    if (!document.hostName()) {
        auto host = trimmed(processHostName_ ? processHostName_() : platform::processHostName());
        std::string lower = host;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower.ends_with(".local")) {
            host.resize(host.size() - 6);
        }
        document.setHostName(host);
    }
    if (!document.hostName()) {
        // Neither a computer name nor a host name: the iPad still shows what it is connected to.
        document.setHostName("Linux computer");
    }
    return document;
}

void HostUSBCoordinator::probeStandby() {
    if (shuttingDown_ || !suspensions_.empty() || isSessionRequested_ || activeClient_) {
        return;
    }
    ++standbyProbeCount_;
    if (standbyDevice_) {
        const auto listed = attachedDevicesByID_.find(standbyDevice_->deviceID);
        if (listed != attachedDevicesByID_.end() && listed->second == *standbyDevice_) {
            // Only a resumption waiting on another attached iPad moves a link that is not
            // ready yet; a probe failure since then means the rotation is in charge.
            const bool resumeElsewhere =
                sessionPhase.get() != SessionPhase::ipadReady && !lastFailedProbe_ &&
                resumeSerial_ && *resumeSerial_ != standbyDevice_->serialNumber &&
                std::any_of(
                    attachedDevicesByID_.begin(), attachedDevicesByID_.end(),
                    [&](const auto& entry) { return entry.second.serialNumber == *resumeSerial_; });
            if (!resumeElsewhere) {
                return;
            }
        }
    }
    tearDownStandby();
    if (attachedDevicesByID_.empty()) {
        sessionPhase.set(SessionPhase::noIPad);
        return;
    }
    const auto now = clock_.continuousNow();
    std::vector<USBMuxDevice> eligible;
    for (const auto& [id, device] : attachedDevicesByID_) {
        const auto retry = probeRetryAfter_.find(id);
        if (retry == probeRetryAfter_.end() || retry->second <= now) {
            eligible.push_back(device);
        }
    }
    if (eligible.empty()) {
        sessionPhase.set(SessionPhase::ipadUSBOnly);
        std::optional<Instant> earliest;
        for (const auto& [id, device] : attachedDevicesByID_) {
            if (const auto retry = probeRetryAfter_.find(id); retry != probeRetryAfter_.end()) {
                earliest = earliest ? std::min(*earliest, retry->second) : retry->second;
            }
        }
        if (earliest) {
            // Rounded up to a whole millisecond and never 0, so that a retry due now does not
            // spin through the main loop.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                std::chrono::nanoseconds(*earliest > now ? *earliest - now : 0));
            standbyRetryTask_ = executor_.postAfter(std::max(wait, std::chrono::milliseconds(1)),
                                                    [weak = weak_from_this()] {
                                                        if (const auto self = weak.lock()) {
                                                            self->probeStandby();
                                                        }
                                                    });
        }
        return;
    }
    const USBMuxDevice* chosen = nullptr;
    if (lastFailedProbe_) {
        const auto after = std::find_if(eligible.begin(), eligible.end(), [&](const auto& d) {
            return d.deviceID > *lastFailedProbe_;
        });
        chosen = after != eligible.end() ? &*after : &eligible.front();
    } else {
        const auto resumed = std::find_if(eligible.begin(), eligible.end(), [&](const auto& d) {
            return resumeSerial_ && d.serialNumber == *resumeSerial_;
        });
        chosen = resumed != eligible.end() ? &*resumed : &eligible.front();
    }
    const auto device = *chosen;
    ipadPixels_.reset();
    sessionPhase.set(SessionPhase::ipadUSBOnly);
    standbyDevice_ = device;
    auto attempt = std::make_shared<USBConnectAttempt>();
    standbyAttempt_ = attempt;
    standbyDeadline_ = executor_.postAfter(standbyProbeTimeout, [weak = weak_from_this(), attempt] {
        if (const auto self = weak.lock()) {
            self->standbyProbeFailed(attempt, nullptr);
        }
    });

    const auto document = currentClientWorkspaceConfig();
    connectQueue_.async([weak = weak_from_this(), &executor = executor_, document, attempt, device,
                         provider = standbySocketProvider_, path = usbmuxdSocketPath_,
                         &clock = clock_] {
        std::shared_ptr<StandbyPresenceSocket> socket;
        std::exception_ptr failure;
        try {
            const auto json = document.encode();
            transport::USBMuxClient usbmux(path, attempt->registrar(), clock);
            socket = makeStandbySocket(usbmux, device.deviceID, provider);
            try {
                socket->sendMessage(DisplayMessage::sessionStandby());
                socket->sendMessage(protocol::WorkspaceConfigSyncPacket{json});
            } catch (...) {
                socket->close();
                throw;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        executor.post([weak, attempt, device, socket = std::move(socket), failure]() mutable {
            const auto self = weak.lock();
            if (!self) {
                if (socket) {
                    socket->close();
                }
            } else if (failure) {
                self->standbyProbeFailed(attempt, failure);
            } else {
                self->adoptStandbySocket(attempt, std::move(socket), device);
            }
        });
    });
}

void HostUSBCoordinator::adoptStandbySocket(const std::shared_ptr<USBConnectAttempt>& attempt,
                                            std::shared_ptr<StandbyPresenceSocket> socket,
                                            const USBMuxDevice& device) {
    if (standbyAttempt_ != attempt) {
        socket->close();
        return;
    }
    standbySocket_ = socket;
    startStandbyReader(socket, attempt, device);
}

void HostUSBCoordinator::startStandbyReader(const std::shared_ptr<StandbyPresenceSocket>& socket,
                                            const std::shared_ptr<USBConnectAttempt>& attempt,
                                            const USBMuxDevice& device) {
    joinStandbyReaders(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread reader([socket, attempt, device, done, &executor = executor_,
                        weak = weak_from_this()] {
        platform::configureCurrentThread("slatewick.standby", platform::QualityOfService::utility);
        protocol::WireFrameDecoder decoder(standbyPayloadLimit);
        try {
            for (;;) {
                const auto bytes = socket->receive(standbyReadChunk);
                decoder.appendBytes(bytes);
                while (auto frame = decoder.nextFrame()) {
                    const auto message = protocol::decodeMessage(std::move(*frame));
                    const auto* identity = message.getIf<protocol::DeviceIdentityPacket>();
                    if (!identity || identity->machineIdentifier.empty()) {
                        continue;
                    }
                    executor.post([weak, attempt, device, identity = *identity] {
                        if (const auto self = weak.lock()) {
                            self->standbyReady(attempt, device, identity);
                        }
                    });
                }
            }
        } catch (...) {
            socket->closeNow();
            executor.post([weak, attempt] {
                if (const auto self = weak.lock()) {
                    self->standbyProbeFailed(attempt, nullptr);
                }
            });
        }
        done->store(true);
    });
    standbyReaders_.push_back({std::move(reader), std::move(done), socket});
}

void HostUSBCoordinator::joinStandbyReaders(bool all) {
    auto finished = std::stable_partition(
        standbyReaders_.begin(), standbyReaders_.end(),
        [all](const StandbyReaderThread& reader) { return !all && !reader.done->load(); });
    for (auto it = finished; it != standbyReaders_.end(); ++it) {
        // A reader blocked on its link wakes once the link is closed.
        it->socket->closeNow();
        it->thread.join();
    }
    standbyReaders_.erase(finished, standbyReaders_.end());
}

void HostUSBCoordinator::standbyReady(const std::shared_ptr<USBConnectAttempt>& attempt,
                                      const USBMuxDevice& device,
                                      const protocol::DeviceIdentityPacket& identity) {
    if (isSessionRequested_ || standbyAttempt_ != attempt) {
        return;
    }
    const auto listed = attachedDevicesByID_.find(device.deviceID);
    if (listed == attachedDevicesByID_.end() || listed->second != device || !standbyDevice_ ||
        *standbyDevice_ != device) {
        return;
    }
    if (trimmed(identity.machineIdentifier).empty()) {
        return;
    }
    standbyDeadline_.cancel();
    lastFailedProbe_.reset();
    probeRetryAfter_.erase(device.deviceID);
    if (resumeSerial_ && *resumeSerial_ != device.serialNumber) {
        resumeSerial_.reset();
    }
    recordDeviceIdentity(identity, device.serialNumber);
    if (const auto issue = sessionIssue.get();
        issue && issue->code == SessionIssue::Code::usbmuxUnavailable) {
        sessionIssue.set(std::nullopt);
    }
    sessionPhase.set(SessionPhase::ipadReady);
    setStatusNote("iPad ready over USB-C");
    autoStartIfReady();
}

void HostUSBCoordinator::standbyProbeFailed(const std::shared_ptr<USBConnectAttempt>& attempt,
                                            const std::exception_ptr& error) {
    if (standbyAttempt_ != attempt || !standbyDevice_) {
        return;
    }
    const auto device = *standbyDevice_;
    tearDownStandby();
    if (isSessionRequested_) {
        return;
    }
    sessionPhase.set(SessionPhase::ipadUSBOnly);
    if (error) {
        const auto issue = connectFailureIssue(error, device.deviceID);
        setStatusNote(issue.detail);
        if (issue.code == SessionIssue::Code::usbmuxUnavailable && !sessionIssue.get()) {
            sessionIssue.set(issue);
        }
    } else {
        setStatusNote(standbyWaitingNote);
    }
    lastFailedProbe_ = device.deviceID;
    probeRetryAfter_[device.deviceID] = clock_.continuousNow() + nanos(standbyRetryDelay);
    probeStandby();
}

void HostUSBCoordinator::tearDownStandby() {
    if (!standbySocket_ && standbyAttempt_) {
        standbyAttempt_->cancel();
    }
    standbyAttempt_.reset();
    standbyDeadline_.cancel();
    standbyRetryTask_.cancel();
    if (standbySocket_) {
        standbySocket_->close();
        standbySocket_.reset();
    }
    standbyDevice_.reset();
}

void HostUSBCoordinator::recordAttachedDevice(const USBMuxDevice& device) {
    if (shuttingDown_ || !suspensions_.empty()) {
        return;
    }
    attachedDevicesByID_[device.deviceID] = device;
    refreshAttachedDevices();
}

void HostUSBCoordinator::forgetAttachedDevice(std::int64_t deviceID) {
    if (attachedDevicesByID_.erase(deviceID) > 0) {
        refreshAttachedDevices();
    }
}

void HostUSBCoordinator::standbyLinkReady(const USBMuxDevice& device,
                                          std::shared_ptr<StandbyPresenceSocket> socket) {
    if (shuttingDown_ || !suspensions_.empty() || isSessionActive()) {
        if (socket) {
            socket->closeNow();
        }
        return;
    }
    tearDownStandby();
    standbySocket_ = std::move(socket);
    standbyDevice_ = device;
    sessionPhase.set(SessionPhase::ipadReady);
    autoStartIfReady();
}

} // namespace slatewick::session
