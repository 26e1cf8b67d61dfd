#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace slatewick::shell::update {

// The application's picture of the update process, shown by the tray and the page.
struct UpdateState {
    enum class Status { idle, checking, upToDate, available, downloading, readyToInstall, error };
    using Date = std::chrono::system_clock::time_point;

    Status status = Status::idle;
    // Only while available, downloading or readyToInstall.
    std::optional<std::string> availableVersion;
    std::optional<Date> lastCheckedAt;
    // Only while error.
    std::optional<std::string> errorMessage;
    bool automaticallyChecks = false;
    bool canCheckForUpdates = false;
    // The update service has been started.
    bool supported = false;

    bool hasPendingUpdate() const { return isPending(status); }
    static bool isPending(Status status) {
        return status == Status::available || status == Status::downloading ||
               status == Status::readyToInstall;
    }

    friend bool operator==(const UpdateState&, const UpdateState&) = default;
};

std::string_view rawValue(UpdateState::Status status);
std::optional<UpdateState::Status> statusFromRawValue(std::string_view text);

} // namespace slatewick::shell::update
