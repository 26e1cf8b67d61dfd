/*
 * Converts update statuses to fixed texts and back through one table.
 */
#include "shell/update/UpdateState.hpp"

#include <array>

namespace slatewick::shell::update {
namespace {

using Status = UpdateState::Status;

// Each row must sit at its enumerator's numeric value, because rawValue uses that as the index.
constexpr std::array<std::pair<Status, std::string_view>, 7> rawValues{{
    {Status::idle, "idle"},
    {Status::checking, "checking"},
    {Status::upToDate, "upToDate"},
    {Status::available, "available"},
    {Status::downloading, "downloading"},
    {Status::readyToInstall, "readyToInstall"},
    {Status::error, "error"},
}};

} // namespace

std::string_view rawValue(Status status) {
    // at() throws std::out_of_range for a status beyond the table.
    return rawValues.at(static_cast<std::size_t>(status)).second;
}

std::optional<Status> statusFromRawValue(std::string_view text) {
    for (const auto& [status, raw] : rawValues) {
        if (raw == text) {
            return status;
        }
    }
    // Matching is exact and case-sensitive, so "Idle" gives nothing.
    return std::nullopt;
}

} // namespace slatewick::shell::update
