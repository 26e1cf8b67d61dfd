/*
 * Runs a table of URLs against a local HTTPS test server and checks the status fetchToMemory gives
 * for each. Two fetchers share that server: one takes the server's own certificate as its
 * authority, the other keeps the default options, so the same URL succeeds through the first and
 * fails through the second. Files and routes are in place before the table runs, and received
 * bytes are compared only where success is expected.
 */
#include "platform/update/HttpsFetcher.hpp"

#include "UpdateTestSupport.hpp"

#include <gtest/gtest.h>

namespace slatewick::platform::update {
namespace {

using namespace slatewick::testing;

TEST(HttpsFetcherTest, SpeaksOnlyVerifiedHttpsWithinItsLimits) {
    TemporaryFolder temp;
    HttpsTestServer server(temp.path);
    ASSERT_GT(server.port, 0) << "the test server did not start";
    // Exactly 1000 bytes, so the limits in the table sit on the boundary: 1000 still passes and
    // 999 is one byte too few.
    const Bytes body(1000, 0x5a);
    server.serve("/file", body);
    const auto https = "https://" + server.host();
    const auto http = "http://" + server.host();
    // The /r routes form one chain. Starting at /r1 takes five redirects to reach /file, and
    // starting at /r0 adds a sixth, which puts the two rows on either side of the redirect limit.
    server.setRoutes(R"({"/to-http": {"redirect": ")" + http + R"(/file"},
        "/r1": {"redirect": "/r2"}, "/r2": {"redirect": "/r3"}, "/r3": {"redirect": "/r4"},
        "/r4": {"redirect": "/r5"}, "/r5": {"redirect": "/file"},
        "/r0": {"redirect": "/r1"}, "/truncated": {"truncate": true}})");
    server.serve("/truncated", body);

    const HttpsFetcher trusting(FetchOptions{.certificateAuthorityFile = server.certificate});
    const HttpsFetcher system(FetchOptions{});
    struct Case {
        const char* name;
        const HttpsFetcher& fetcher;
        std::string url;
        std::uint64_t limit;
        FetchStatus expected;
    };
    const Case cases[] = {
        {"a file", trusting, https + "/file", 1000, FetchStatus::ok},
        {"five redirects", trusting, https + "/r1", 1000, FetchStatus::ok},
        {"six redirects", trusting, https + "/r0", 1000, FetchStatus::failed},
        {"plain http", trusting, http + "/file", 1000, FetchStatus::failed},
        {"redirect to http", trusting, https + "/to-http", 1000, FetchStatus::failed},
        {"certificate nobody vouches for", system, https + "/file", 1000, FetchStatus::failed},
        {"larger than allowed", trusting, https + "/file", 999, FetchStatus::tooLarge},
        {"missing", trusting, https + "/nothing", 1000, FetchStatus::failed},
        {"connection closed early", trusting, https + "/truncated", 1000, FetchStatus::failed},
    };
    for (const auto& row : cases) {
        std::vector<std::uint8_t> received;
        EXPECT_EQ(row.fetcher.fetchToMemory(row.url, row.limit, received), row.expected)
            << row.name;
        if (row.expected == FetchStatus::ok) {
            EXPECT_EQ(received, body) << row.name;
        }
    }
}

} // namespace
} // namespace slatewick::platform::update
