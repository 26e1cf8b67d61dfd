#include "shell/update/UpdateChecker.hpp"

#include "protocol/json/JsonWriter.hpp"

#include <ctime>
#include <fmt/format.h>

namespace slatewick::shell::update {
namespace {

using Kind = UpdateServiceEvent::Kind;
using Status = UpdateState::Status;

void tidy(UpdateState& state) {
    if (state.hasPendingUpdate()) {
        state.errorMessage.reset();
        return;
    }
    state.availableVersion.reset();
    if (state.status != Status::error) {
        state.errorMessage.reset();
    }
}

void clearBoth(UpdateState& state) {
    state.availableVersion.reset();
    state.errorMessage.reset();
}

std::string isoDate(UpdateState::Date date) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                       utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
}

} // namespace

UpdateChecker::UpdateChecker(platform::MainExecutor& executor, UpdateServicing& service)
    : state_(executor, UpdateState{}), service_(service) {}

UpdateChecker::~UpdateChecker() = default;

void UpdateChecker::startUpdates() {
    if (state_.get().supported) {
        return;
    }
    service_.setOnEvent([weak = std::weak_ptr<UpdateChecker*>(self_)](const UpdateServiceEvent& e) {
        if (const auto self = weak.lock()) {
            (*self)->applyEvent(e);
        }
    });
    if (const auto error = service_.startUpdater()) {
        service_.setOnEvent(nullptr);
        applyEvent(UpdateServiceEvent::failed(error->description));
        return;
    }
    auto state = state_.get();
    state.supported = true;
    state_.set(std::move(state));
}

void UpdateChecker::checkForUpdates() {
    const auto state = state_.get();
    if (!state.supported || !state.canCheckForUpdates || state.status == Status::checking) {
        return;
    }
    if (!state.hasPendingUpdate()) {
        applyEvent(UpdateServiceEvent::of(Kind::checking));
    }
    service_.requestCheck();
}

void UpdateChecker::setAutomaticallyChecks(bool enabled) {
    const auto state = state_.get();
    if (!state.supported || state.automaticallyChecks == enabled) {
        return;
    }
    service_.setAutomaticChecks(enabled);
}

void UpdateChecker::applyEvent(const UpdateServiceEvent& event) {
    auto state = state_.get();
    switch (event.kind) {
    case Kind::available:
        state.status = Status::available;
        state.availableVersion = event.text;
        state.errorMessage.reset();
        break;
    case Kind::failed:
        state.status = Status::error;
        state.errorMessage = event.text;
        state.availableVersion.reset();
        break;
    case Kind::automaticChecks:
        state.automaticallyChecks = event.flag;
        tidy(state);
        break;
    case Kind::canCheck:
        state.canCheckForUpdates = event.flag;
        tidy(state);
        break;
    case Kind::lastChecked:
        state.lastCheckedAt = event.date;
        tidy(state);
        break;
    case Kind::checking:
        state.status = Status::checking;
        clearBoth(state);
        break;
    case Kind::upToDate:
        state.status = Status::upToDate;
        clearBoth(state);
        break;
    case Kind::downloading:
        state.status = Status::downloading;
        state.errorMessage.reset();
        break;
    case Kind::readyToInstall:
        state.status = Status::readyToInstall;
        state.errorMessage.reset();
        break;
    case Kind::cancelled:
        state.status = Status::idle;
        clearBoth(state);
        break;
    case Kind::finished:
        if (state.status == Status::checking) {
            state.status = Status::idle;
            clearBoth(state);
        } else {
            tidy(state);
        }
        break;
    }
    state_.set(std::move(state));
}

protocol::json::Json UpdateChecker::stateDictionary(const UpdateState& state) {
    protocol::json::Json dictionary = {
        {"status", rawValue(state.status)},
        {"automaticallyChecks", state.automaticallyChecks},
        {"canCheckForUpdates", state.canCheckForUpdates},
        {"supported", state.supported},
    };
    protocol::json::setOptional(dictionary, "availableVersion", state.availableVersion);
    if (state.lastCheckedAt) {
        dictionary["lastCheckedAt"] = isoDate(*state.lastCheckedAt);
    }
    protocol::json::setOptional(dictionary, "errorMessage", state.errorMessage);
    return dictionary;
}

std::optional<UpdateMenuItem> UpdateChecker::menuItem(const UpdateState& state) {
    if (!state.supported) {
        return std::nullopt;
    }
    return UpdateMenuItem{"menu.check_updates",
                          state.canCheckForUpdates && state.status != Status::checking};
}

} // namespace slatewick::shell::update
