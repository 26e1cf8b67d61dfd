#pragma once

#include <string>
#include <utility>
#include <vector>

namespace slatewick::platform::webview {

// The answer to one request of the page's own URL scheme: status 200 with these headers.
struct SchemeResponse {
    std::string mimeType;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

} // namespace slatewick::platform::webview
