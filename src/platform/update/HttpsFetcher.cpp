/*
 * Downloads over HTTPS with a fresh libcurl handle per call, passing the body to a sink chunk by
 * chunk. The callbacks share a Transfer on the stack of fetch: writeChunk counts bytes and notes
 * why it stopped, checkCancelled polls the cancel flag, and fetch reads the notes afterwards to
 * choose the status. Concurrent fetches share just the options and that flag.
 */
#include "platform/update/HttpsFetcher.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace slatewick::platform::update {
namespace {

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// State of one fetch call. The pointers are borrowed, which works because curl_easy_perform blocks
// until the last callback is done.
struct Transfer {
    std::uint64_t limit = 0;
    std::uint64_t received = 0;
    bool tooLarge = false;
    bool sinkRefused = false;
    const std::function<bool(std::span<const std::uint8_t>)>* sink = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
};

// libcurl calls this regularly, also while no data arrives. A nonzero result aborts the transfer,
// which fetch reports as failed.
extern "C" int checkCancelled(void* context, curl_off_t, curl_off_t, curl_off_t,
                              curl_off_t) noexcept {
    return static_cast<Transfer*>(context)->cancelled->load() ? 1 : 0;
}

// libcurl calls this on the fetching thread; it must not throw.
extern "C" std::size_t writeChunk(char* data, std::size_t size, std::size_t count,
                                  void* context) noexcept {
    auto& transfer = *static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    // received never exceeds limit, so the subtraction cannot wrap. With limit 100 and 90
    // received, a chunk of 20 is over the remaining 10 and is refused whole; returning 0 for a
    // non-empty chunk makes libcurl abort.
    if (bytes > transfer.limit - transfer.received) {
        transfer.tooLarge = true;
        return 0;
    }
    transfer.received += bytes;
    try {
        if (!(*transfer.sink)({reinterpret_cast<const std::uint8_t*>(data), bytes})) {
            transfer.sinkRefused = true;
            return 0;
        }
    } catch (...) {
        transfer.sinkRefused = true;
        return 0;
    }
    return bytes;
}

// Global setup runs once, before the first handle is created, even when several threads start
// fetching together.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

} // namespace

HttpsFetcher::HttpsFetcher(FetchOptions options) : options_(std::move(options)) {}

FetchStatus HttpsFetcher::fetch(const std::string& url, std::uint64_t limit,
                                const std::function<bool(std::span<const std::uint8_t>)>& sink,
                                TransferDeadline deadline) const {
    initialiseOnce();
    const std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle) {
        return FetchStatus::failed;
    }
    Transfer transfer{.limit = limit, .sink = &sink, .cancelled = cancelled_.get()};
    CURL* curl = handle.get();
    // The first option that cannot be set ends the chain, so no transfer runs half configured.
    // FAILONERROR turns HTTP statuses from 400 up into errors, NOSIGNAL keeps timeouts free of
    // signals in a threaded program, and checkCancelled runs only because NOPROGRESS is 0. A
    // TIMEOUT of 0 means no overall limit. MAXFILESIZE_LARGE stops an announced oversize early; it
    // treats 0 as unlimited, but writeChunk still refuses the first byte then.
    bool configured =
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str()) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT,
                         static_cast<long>(options_.connectTimeout.count())) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_TIMEOUT,
                         deadline == TransferDeadline::total
                             ? static_cast<long>(options_.totalTimeout.count())
                             : 0L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedLimit) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME,
                         static_cast<long>(options_.lowSpeedTime.count())) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit)) ==
            CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeChunk) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &checkCancelled) == CURLE_OK &&
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK;
    if (configured && options_.certificateAuthorityFile) {
        configured = curl_easy_setopt(curl, CURLOPT_CAINFO,
                                      options_.certificateAuthorityFile->c_str()) == CURLE_OK;
    }
    // A cancel that came before the start ends here, without a connection.
    if (!configured || cancelled_->load()) {
        return FetchStatus::failed;
    }
    const CURLcode result = curl_easy_perform(curl);
    // Tested before the general result, since a chunk refused for its size otherwise shows up as a
    // plain write error and would be reported as failed.
    if (transfer.tooLarge || result == CURLE_FILESIZE_EXCEEDED) {
        return FetchStatus::tooLarge;
    }
    return result == CURLE_OK && !transfer.sinkRefused ? FetchStatus::ok : FetchStatus::failed;
}

// Uses the default deadline, so the total timeout applies. Unless the status is ok, body may hold
// the part that arrived before the stop. Running out of memory while appending is caught in
// writeChunk and ends as failed.
FetchStatus HttpsFetcher::fetchToMemory(const std::string& url, std::uint64_t limit,
                                        std::vector<std::uint8_t>& body) const {
    body.clear();
    return fetch(url, limit, [&body](std::span<const std::uint8_t> chunk) {
        body.insert(body.end(), chunk.begin(), chunk.end());
        return true;
    });
}

} // namespace slatewick::platform::update
