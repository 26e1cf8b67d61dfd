#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace slatewick::testsupport {

// The GTK test window (tests/support/text-client.py under Debian's Python, which has the GTK
// bindings): a text view with the keyboard focus and, as an option, a fullscreen drawing area,
// printing one line per event it receives. Its output is read line by line; it is stopped by its
// pid.
class TextClient {
public:
    struct Options {
        // The X display for GDK_BACKEND=x11; empty: the environment's (Wayland under the
        // headless compositor, with WAYLAND_DISPLAY set by the caller).
        std::string x11Display;
        // Fullscreen drawing area on the monitor whose left edge is at this x.
        std::optional<long> fullscreenAreaX;
        // More NAME=VALUE entries for the client's environment (they replace the inherited ones).
        std::vector<std::string> environment;
    };

    explicit TextClient(const Options& options = {}) {
        int out[2];
        int in[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        if (::pipe2(in, O_CLOEXEC) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> args{"/usr/bin/python3",
                                      SLATEWICK_SOURCE_DIR "/tests/support/text-client.py"};
        if (options.fullscreenAreaX) {
            args.push_back("--fullscreen-area");
            args.push_back(std::to_string(*options.fullscreenAreaX));
        }
        std::vector<std::string> overrides = options.environment;
        if (!options.x11Display.empty()) {
            overrides.push_back("DISPLAY=" + options.x11Display);
            overrides.push_back("GDK_BACKEND=x11");
        }
        // No accessibility bus: the tests have no session bus to find it on.
        overrides.push_back("NO_AT_BRIDGE=1");
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            if (!overridden(overrides, *entry)) {
                environment.emplace_back(*entry);
            }
        }
        environment.insert(environment.end(), overrides.begin(), overrides.end());

        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(in[0]);
        out_ = out[0];
        in_ = in[1];
        // A client that has died must fail a request, not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        if (pid_ <= 0) {
            ::close(out_);
            ::close(in_);
            throw std::runtime_error("cannot start the GTK test window");
        }
    }
    ~TextClient() { stop(); }
    TextClient(const TextClient&) = delete;
    TextClient& operator=(const TextClient&) = delete;

    pid_t pid() const { return pid_; }

    // Ends the client by its pid and waits for it; safe to call twice.
    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (in_ >= 0) {
            ::close(in_);
            in_ = -1;
        }
        if (out_ >= 0) {
            ::close(out_);
            out_ = -1;
        }
    }

    // The next line that satisfies matches, or nothing once the time is up. Lines read on the
    // way are kept in lines().
    std::optional<std::string> waitForMatch(const std::function<bool(const std::string&)>& matches,
                                            std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            while (auto line = takeLine()) {
                lines_.push_back(*line);
                if (matches(*line)) {
                    return line;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out_ < 0) {
                return std::nullopt;
            }
            pollfd pfd{out_, POLLIN, 0};
            if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
                return std::nullopt;
            }
            char chunk[65536];
            const auto n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The next line that starts with prefix.
    std::optional<std::string> waitForLine(const std::string& prefix,
                                           std::chrono::milliseconds timeout) {
        return waitForMatch([&](const std::string& line) { return line.rfind(prefix, 0) == 0; },
                            timeout);
    }

    // Waits for "ready": mapped, with the keyboard focus.
    bool waitUntilReady(std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
        return waitForLine("ready", timeout).has_value();
    }

    // The text view's whole text, asked for now; nothing when the client does not answer.
    std::optional<std::string> text(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        if (!request("text")) {
            return std::nullopt;
        }
        const auto line = waitForLine("text ", timeout);
        if (!line) {
            return std::nullopt;
        }
        return decodeJsonString(line->substr(5));
    }

    // Asks for the text until it equals expected or the time is up (keys already posted may
    // still be on their way to the client); returns the last text read.
    std::string waitForText(const std::string& expected, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::string last;
        while (true) {
            if (auto now = text()) {
                last = std::move(*now);
            }
            if (last == expected || std::chrono::steady_clock::now() >= deadline) {
                return last;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Empties the text view; true once the client says it has.
    bool clear(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return request("clear") && waitForLine("cleared", timeout).has_value();
    }

    // Every line read so far.
    const std::vector<std::string>& lines() const { return lines_; }
    // The same as one text, for a failure's message.
    std::string transcript() const {
        std::string out;
        for (const auto& line : lines_) {
            out += line + '\n';
        }
        return out;
    }

    // A JSON string literal ("..." with its escapes) as UTF-8; nothing when it is malformed.
    static std::optional<std::string> decodeJsonString(const std::string& literal) {
        if (literal.size() < 2 || literal.front() != '"' || literal.back() != '"') {
            return std::nullopt;
        }
        std::string out;
        for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
            const char c = literal[i];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++i + 1 >= literal.size()) {
                return std::nullopt;
            }
            switch (literal[i]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                auto unit = hex4(literal, i + 1);
                if (!unit) {
                    return std::nullopt;
                }
                i += 4;
                std::uint32_t code = *unit;
                if (code >= 0xD800 && code < 0xDC00) {
                    auto low = (i + 2 < literal.size() && literal[i + 1] == '\\' &&
                                literal[i + 2] == 'u')
                                   ? hex4(literal, i + 3)
                                   : std::nullopt;
                    if (!low || *low < 0xDC00 || *low >= 0xE000) {
                        return std::nullopt;
                    }
                    i += 6;
                    code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
                }
                appendUtf8(out, code);
                break;
            }
            default: return std::nullopt;
            }
        }
        return out;
    }

private:
    static bool overridden(const std::vector<std::string>& overrides, const char* entry) {
        for (const auto& o : overrides) {
            const auto eq = o.find('=');
            if (eq != std::string::npos && std::strncmp(entry, o.c_str(), eq + 1) == 0) {
                return true;
            }
        }
        return false;
    }

    bool request(const std::string& what) {
        const std::string line = what + '\n';
        return in_ >= 0 && ::write(in_, line.data(), line.size()) ==
                               static_cast<ssize_t>(line.size());
    }

    static std::optional<std::uint32_t> hex4(const std::string& s, std::size_t at) {
        if (at + 4 > s.size()) {
            return std::nullopt;
        }
        std::uint32_t v = 0;
        for (std::size_t k = at; k < at + 4; ++k) {
            const char c = s[k];
            v <<= 4;
            if (c >= '0' && c <= '9') {
                v |= static_cast<std::uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                v |= static_cast<std::uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                v |= static_cast<std::uint32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return v;
    }

    static void appendUtf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    std::optional<std::string> takeLine() {
        const auto end = buffer_.find('\n');
        if (end == std::string::npos) {
            return std::nullopt;
        }
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int in_ = -1;
    std::string buffer_;
    std::vector<std::string> lines_;
};

} // namespace slatewick::testsupport
