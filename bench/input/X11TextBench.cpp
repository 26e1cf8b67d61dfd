// Characters a second that reach a GTK text view on X11 (Xvfb with openbox), counted only when
// the view holds the text exactly: the keyboard injector over the XTest poster, beside
// `xdotool type` at its default delay (12 ms) and at --delay 1, measured in the same run on
// the same text (ASCII with accented letters, the euro sign and CJK; no line break, which
// xdotool types as a key text views ignore).

#include "input/KeyboardEventInjector.hpp"
#include "platform/events/x11/XTestKeyPoster.hpp"
#include "support/OpenboxProcess.hpp"
#include "support/TextClient.hpp"
#include "support/XvfbServer.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace slatewick;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string benchText() {
    const std::string piece =
        "The quick brown fox jumps over the lazy dog, caf\xC3\xA9 d\xC3\xA9j\xC3\xA0 vu "
        "\xC3\xBC"
        "ber Stra\xC3\x9F"
        "e 5 \xE2\x82\xAC \xE6\xBC\xA2\xE5\xAD\x97 ";
    std::string text;
    while (text.size() < 600) {
        text += piece;
    }
    return text;
}

std::size_t characters(const std::string& utf8) {
    std::size_t n = 0;
    for (const char c : utf8) {
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return n;
}

struct Result {
    double perSecond = 0;
    bool exact = false;
    std::size_t received = 0;
};

// Types with `type`, then waits until the view holds the text (or a while after it stops
// changing); the time runs until the text is there.
Result measure(testsupport::TextClient& client, const std::string& text,
               const std::function<void()>& type) {
    client.clear();
    const auto start = Clock::now();
    type();
    std::string last;
    auto lastChange = Clock::now();
    while (true) {
        const auto now = client.text();
        if (now && *now != last) {
            last = *now;
            lastChange = Clock::now();
        }
        if (last == text || Clock::now() - lastChange > 3s) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    const double seconds =
        std::chrono::duration<double>((last == text ? Clock::now() : lastChange) - start).count();
    return {static_cast<double>(characters(last)) / seconds, last == text, characters(last)};
}

bool runXdotool(const std::string& display, const std::string& text, std::optional<int> delayMs) {
    std::vector<std::string> args{"xdotool", "type"};
    if (delayMs) {
        args.push_back("--delay");
        args.push_back(std::to_string(*delayMs));
    }
    args.push_back("--");
    args.push_back(text);
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    std::string displayVar = "DISPLAY=" + display;
    std::string path = "PATH=/usr/bin:/bin";
    // xdotool reads its text in the locale's encoding.
    std::string locale = "LC_ALL=C.UTF-8";
    char* envp[] = {displayVar.data(), path.data(), locale.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), envp) != 0) {
        return false;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void print(const char* name, const Result& r, std::size_t total, double ours) {
    std::printf("%-28s %9.0f chars/s  %s (%zu of %zu)  ours/this %.1fx\n", name, r.perSecond,
                r.exact ? "exact  " : "INEXACT", r.received, total,
                r.perSecond > 0 ? ours / r.perSecond : 0.0);
}

} // namespace

int main() {
    testsupport::XvfbServer server;
    testsupport::OpenboxProcess openbox(server.display());
    testsupport::TextClient client({server.display(), {}, {}});
    if (!client.waitUntilReady()) {
        std::fprintf(stderr, "the GTK test window did not come up\n");
        return 1;
    }
    const std::string text = benchText();
    const std::size_t total = characters(text);

    auto x = std::make_shared<const platform::events::x11::XConnection>(server.display());
    Result ours;
    {
        platform::events::x11::XTestKeyPoster poster(x);
        input::KeyboardEventInjector keyboard(poster);
        // Warm: the spare keys a first text borrows stay for the next.
        measure(client, text, [&] { keyboard.typeText(text, [] { return true; }); });
        ours = measure(client, text, [&] { keyboard.typeText(text, [] { return true; }); });
    }
    const auto xdoDefault = measure(client, text, [&] {
        if (!runXdotool(server.display(), text, std::nullopt)) {
            std::fprintf(stderr, "xdotool failed (is the xdotool package installed?)\n");
        }
    });
    const auto xdoFast = measure(client, text, [&] { runXdotool(server.display(), text, 1); });

    std::printf("%zu characters into a GTK text view on Xvfb + openbox\n", total);
    print("XTest poster (injector)", ours, total, ours.perSecond);
    print("xdotool type (12 ms)", xdoDefault, total, ours.perSecond);
    print("xdotool type --delay 1", xdoFast, total, ours.perSecond);
    return ours.exact ? 0 : 1;
}
