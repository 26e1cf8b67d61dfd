/*
 * Carries one report from the update service as a kind plus the value that kind uses. The factory
 * functions fill in the matching field and leave the others at their defaults, so a handler should
 * look at kind first and then read only the field that belongs to it.
 */
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace slatewick::shell::update {

// What the update service reports to its one handler.
struct UpdateServiceEvent {
    using Date = std::chrono::system_clock::time_point;

    enum class Kind {
        available,       // text: the release's display version
        failed,          // text: the error's description
        automaticChecks, // flag
        canCheck,        // flag
        lastChecked,     // date (may be absent)
        checking,
        upToDate,
        downloading,
        readyToInstall,
        cancelled,
        finished,
    };

    Kind kind = Kind::finished;
    std::string text{};
    bool flag = false;
    std::optional<Date> date{};

    static UpdateServiceEvent available(std::string version) {
        return {Kind::available, std::move(version)};
    }
    static UpdateServiceEvent failed(std::string message) {
        return {Kind::failed, std::move(message)};
    }
    static UpdateServiceEvent automaticChecks(bool value) {
        return {Kind::automaticChecks, {}, value};
    }
    static UpdateServiceEvent canCheck(bool value) { return {Kind::canCheck, {}, value}; }
    static UpdateServiceEvent lastChecked(std::optional<Date> date) {
        // Values are placed by member order, so {} and false fill text and flag; reordering the
        // members would break these functions.
        return {Kind::lastChecked, {}, false, date};
    }
    static UpdateServiceEvent of(Kind kind) { return {kind}; }

    // Compares all four fields, so two available events with different versions are unequal.
    friend bool operator==(const UpdateServiceEvent&, const UpdateServiceEvent&) = default;
};

} // namespace slatewick::shell::update
