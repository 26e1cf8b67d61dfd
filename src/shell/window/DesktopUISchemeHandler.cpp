#include "shell/window/DesktopUISchemeHandler.hpp"

#include "input/ResourceFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <system_error>

namespace slatewick::shell {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<std::string> percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return out;
}

// The path part of "scheme://host/path?query#fragment", still encoded.
std::optional<std::string_view> encodedPath(std::string_view uri) {
    const auto schemeEnd = uri.find("://");
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt;
    }
    auto rest = uri.substr(schemeEnd + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const auto slash = rest.find('/');
    return slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
}

// Whether `path` is `root` itself or lies below it, compared component by component so that
// "/ui-other" never passes for "/ui".
bool isWithin(const std::filesystem::path& path, const std::filesystem::path& root) {
    const auto [rootEnd, pathEnd] =
        std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return rootEnd == root.end();
}

std::optional<std::string> readRegularFile(const std::filesystem::path& file) {
    // Non-blocking: a FIFO in the folder would otherwise hold the main thread in open() until a
    // writer came; the fstat below then refuses it.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> contents;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        std::string data;
        data.reserve(static_cast<std::size_t>(info.st_size));
        std::array<char, 65536> buffer{};
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                data.clear();
                break;
            }
            if (got == 0) {
                contents = std::move(data);
                break;
            }
            data.append(buffer.data(), static_cast<std::size_t>(got));
        }
    }
    ::close(fd);
    return contents;
}

} // namespace

DesktopUISchemeHandler::DesktopUISchemeHandler(std::optional<std::filesystem::path> root) {
    if (!root) {
        return;
    }
    std::error_code error;
    auto canonical = std::filesystem::canonical(*root, error);
    if (!error && std::filesystem::is_directory(canonical, error)) {
        root_ = std::move(canonical);
    }
}

std::optional<std::filesystem::path> DesktopUISchemeHandler::resolveWebRoot() {
    return input::ResourceFolder::desktopUI();
}

std::optional<std::filesystem::path> DesktopUISchemeHandler::requestPath(std::string_view uri) {
    const auto encoded = encodedPath(uri);
    if (!encoded) {
        return std::nullopt;
    }
    const auto decoded = percentDecode(*encoded);
    if (!decoded || decoded->size() > maxPathLength) {
        return std::nullopt;
    }
    std::string_view path = *decoded;
    while (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    while (!path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path.empty()) {
        return std::filesystem::path("index.html");
    }
    if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
        return std::nullopt;
    }
    std::filesystem::path result;
    for (std::size_t start = 0;;) {
        const auto end = path.find('/', start);
        const auto segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..") {
            return std::nullopt;
        }
        result /= std::string(segment);
        if (end == std::string_view::npos) {
            return result;
        }
        start = end + 1;
    }
}

std::optional<DesktopUISchemeHandler::Response>
DesktopUISchemeHandler::serve(std::string_view uri) const {
    if (!root_) {
        return std::nullopt;
    }
    const auto relative = requestPath(uri);
    if (!relative) {
        return std::nullopt;
    }
    // Symbolic links are resolved first; what they lead to must still lie inside the root.
    std::error_code error;
    const auto file = std::filesystem::weakly_canonical(*root_ / *relative, error);
    if (error || !isWithin(file, *root_) || file == *root_) {
        return std::nullopt;
    }
    auto body = readRegularFile(file);
    if (!body) {
        return std::nullopt;
    }
    std::string extension = relative->extension().string();
    if (!extension.empty()) {
        extension.erase(0, 1);
    }
    std::ranges::transform(extension, extension.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    Response response;
    response.mimeType = std::string(mimeType(extension));
    const std::string contentType =
        isTextual(response.mimeType) ? response.mimeType + "; charset=utf-8" : response.mimeType;
    // No Access-Control-Allow-Origin: the page loads only from this scheme's own origin, and
    // nothing else may read its files.
    response.headers = {
        {"Content-Type", contentType},
        {"Content-Length", std::to_string(body->size())},
        {"Cache-Control", "no-store"},
        {"X-Content-Type-Options", "nosniff"},
    };
    response.body = std::move(*body);
    return response;
}

std::string_view DesktopUISchemeHandler::mimeType(std::string_view extension) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> table{{
        {"html", "text/html"},
        {"css", "text/css"},
        {"js", "application/javascript"},
        {"mjs", "application/javascript"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"json", "application/json"},
    }};
    for (const auto& [ext, mime] : table) {
        if (ext == extension) {
            return mime;
        }
    }
    return "application/octet-stream";
}

bool DesktopUISchemeHandler::isTextual(std::string_view mimeType) {
    return mimeType.starts_with("text/") || mimeType == "application/javascript" ||
           mimeType == "application/json" || mimeType == "image/svg+xml";
}

} // namespace slatewick::shell
