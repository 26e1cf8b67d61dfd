#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace slatewick::platform::update {

struct FetchOptions {
    // A certificate bundle trusted instead of the system's; only tests set it.
    std::optional<std::filesystem::path> certificateAuthorityFile;
    std::chrono::seconds connectTimeout{20};
    std::chrono::seconds totalTimeout{600};
    // A transfer slower than this many bytes a second for lowSpeedTime is abandoned.
    long lowSpeedLimit = 512;
    std::chrono::seconds lowSpeedTime{60};
};

// Which time limits a transfer has: the feed is small and gets both; an archive may take long
// over a slow link and is ended only when it stalls (below lowSpeedLimit for lowSpeedTime).
enum class TransferDeadline { total, stallOnly };

enum class FetchStatus {
    ok,
    // More bytes arrived (or were announced) than the caller allows.
    tooLarge,
    // Connection, certificate, protocol, redirect or HTTP status failure, or a time limit.
    failed,
};

// Blocking HTTPS downloads. Only https is spoken, also after a redirect (at most 5), and the
// peer's certificate and host name are always checked. Call from a worker thread.
class HttpsFetcher {
public:
    explicit HttpsFetcher(FetchOptions options);

    // Ends running and later transfers (as failed) within about a second; any thread.
    void cancel() { cancelled_->store(true); }
    bool isCancelled() const { return cancelled_->load(); }

    // Each received chunk goes to the sink; the transfer stops at once when the total would pass
    // limit (servers need not announce a length, so the check runs on every chunk).
    FetchStatus fetch(const std::string& url, std::uint64_t limit,
                      const std::function<bool(std::span<const std::uint8_t>)>& sink,
                      TransferDeadline deadline = TransferDeadline::total) const;

    FetchStatus fetchToMemory(const std::string& url, std::uint64_t limit,
                              std::vector<std::uint8_t>& body) const;

private:
    FetchOptions options_;
    std::shared_ptr<std::atomic<bool>> cancelled_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace slatewick::platform::update
