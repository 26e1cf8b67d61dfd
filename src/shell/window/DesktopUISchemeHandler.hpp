#pragma once

#include "platform/webview/SchemeResponse.hpp"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace slatewick::shell {

// Serves the page's files (the DesktopUI folder) to the web view under slatewick://. Only
// regular files strictly inside the root are served; every other request gets no response,
// which the web view turns into one 404 error. The host part of the address plays no role.
class DesktopUISchemeHandler {
public:
    static constexpr const char* scheme = "slatewick";
    static constexpr const char* startURI = "slatewick://ui/index.html";
    // Longer decoded paths are refused outright; the page's own paths are short.
    static constexpr std::size_t maxPathLength = 1024;

    // Every header of the answer, Content-Type first.
    using Response = platform::webview::SchemeResponse;

    // `root` none: every request fails. The root is made canonical once, here.
    explicit DesktopUISchemeHandler(std::optional<std::filesystem::path> root);

    // The DesktopUI folder of the resources found beside the executable.
    static std::optional<std::filesystem::path> resolveWebRoot();

    // Main thread; reads the whole file at once.
    std::optional<Response> serve(std::string_view uri) const;

    // The path below the root that an address names ("index.html" for none), or nothing when
    // the address is malformed or names something that may not be served: NUL, backslash,
    // empty, "." or ".." segments after percent-decoding, or a path that is too long.
    static std::optional<std::filesystem::path> requestPath(std::string_view uri);
    static std::string_view mimeType(std::string_view extension);
    static bool isTextual(std::string_view mimeType);

    const std::optional<std::filesystem::path>& root() const { return root_; }

private:
    std::optional<std::filesystem::path> root_;
};

} // namespace slatewick::shell
