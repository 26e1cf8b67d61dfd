// Characters a second that reach a GTK text view on X11 (Xvfb with openbox), counted only when
// the view holds the text exactly: the keyboard injector over the XTest poster, beside
// `xdotool type` at its default delay (12 ms) and at --delay 1, measured in the same run on
// the same text (ASCII with accented letters, the euro sign and CJK; no line break, which
// xdotool types as a key text views ignore). Then the same view on the headless GNOME
// compositor, typed by the injector over the compositor's key poster; xdotool has no X there,
// so that figure stands beside the X11 ones. Its text is the same less the characters the
// compositor's layout has no key for, which the poster would report and leave out.

#include "input/KeyboardEventInjector.hpp"
#include "platform/display/virtual/gnome/GnomeVirtualDisplayBackend.hpp"
#include "platform/events/EventPosterFactory.hpp"
#include "platform/events/gnome/GnomeEventPosters.hpp"
#include "platform/events/gnome/LayoutKeymap.hpp"
#include "platform/events/x11/XTestKeyPoster.hpp"
#include "platform/gnome/MutterBus.hpp"
#include "support/GnomeCompositor.hpp"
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

// The characters of the text that the layout types, in order.
std::string typableBy(const platform::events::gnome::LayoutKeymap& layout,
                      const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        if (layout.types(platform::events::gnome::keysymForCodePoint(code))) {
            out += utf8.substr(i, length);
        }
        i += length;
    }
    return out;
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

// The second of two runs: the spare keys a first text borrows on X11 stay for the next, and the
// compositor's session pauses after its first key.
Result measureInjector(testsupport::TextClient& client, input::KeyboardEventInjector& keyboard,
                       const std::string& text) {
    const auto type = [&] {
        keyboard.typeText(text, [] { return true; });
    };
    measure(client, text, type);
    return measure(client, text, type);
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

// With the ratio of the reference figure (named by ratio) to this one.
void print(const char* name, const Result& r, std::size_t total, double reference,
           const char* ratio = "ours/this") {
    std::printf("%-28s %9.0f chars/s  %s (%zu of %zu)  %s %.1fx\n", name, r.perSecond,
                r.exact ? "exact  " : "INEXACT", r.received, total, ratio,
                r.perSecond > 0 ? reference / r.perSecond : 0.0);
}

// The X11 row: its own Xvfb, openbox and client, all gone before the compositor starts.
Result measureX11(const std::string& text) {
    testsupport::XvfbServer server;
    testsupport::OpenboxProcess openbox(server.display());
    testsupport::TextClient client({server.display(), {}, {}});
    if (!client.waitUntilReady()) {
        std::fprintf(stderr, "the GTK test window did not come up on Xvfb\n");
        return {};
    }
    auto x = std::make_shared<const platform::events::x11::XConnection>(server.display());
    platform::events::x11::XTestKeyPoster poster(x);
    input::KeyboardEventInjector keyboard(poster);
    const auto ours = measureInjector(client, keyboard, text);
    const auto xdoDefault = measure(client, text, [&] {
        if (!runXdotool(server.display(), text, std::nullopt)) {
            std::fprintf(stderr, "xdotool failed (is the xdotool package installed?)\n");
        }
    });
    const auto xdoFast = measure(client, text, [&] { runXdotool(server.display(), text, 1); });

    const std::size_t total = characters(text);
    std::printf("%zu characters into a GTK text view on Xvfb + openbox\n", total);
    print("XTest poster (injector)", ours, total, ours.perSecond);
    print("xdotool type (12 ms)", xdoDefault, total, ours.perSecond);
    print("xdotool type --delay 1", xdoFast, total, ours.perSecond);
    return ours;
}

// The GNOME row, its figure beside the X11 injector's of the same run.
bool measureGnome(const std::string& benchText, const Result& x11) {
    testsupport::GnomeCompositor compositor;
    // The compositor's remote-desktop keys go through a screen-cast session: the window sits
    // fullscreen on a virtual monitor of ours, whose session takes them.
    platform::display::GnomeVirtualDisplayBackend displays(platform::gnome::MutterBus::shared());
    const auto display = displays.create(1280, 800, 60, [] {});
    testsupport::TextClient client({{}, static_cast<long>(display->rect().x), {}});
    if (!client.waitForLine("fullscreen", 20s)) {
        std::fprintf(stderr, "the GTK test window did not go fullscreen on GNOME:\n%s",
                     client.transcript().c_str());
        return false;
    }
    auto posters = platform::events::makeEventPosters();
    auto* keys = dynamic_cast<platform::events::gnome::GnomeKeyPoster*>(posters.keys.get());
    if (keys == nullptr) {
        std::fprintf(stderr, "the compositor's environment gave no GNOME key poster\n");
        return false;
    }
    // The compositor gives the window the keyboard only once the seat has one, which the first
    // injected key makes.
    bool ready = false;
    for (int attempt = 0; attempt < 5 && !ready; ++attempt) {
        keys->holdModifiers({false, false, true});
        keys->holdModifiers({});
        ready = client.waitUntilReady(3s);
    }
    if (!ready) {
        std::fprintf(stderr, "the GTK test window did not get the keyboard on GNOME:\n%s",
                     client.transcript().c_str());
        return false;
    }
    const auto layout = platform::events::gnome::LayoutKeymap::ofDesktop();
    const std::string text = typableBy(layout, benchText);
    input::KeyboardEventInjector keyboard(*keys);
    const auto ours = measureInjector(client, keyboard, text);

    const std::size_t total = characters(text);
    std::printf("%zu of the %zu characters, those the layout \"%s\" types, into the same view on "
                "the headless GNOME compositor (%llu untyped)\n",
                total, characters(benchText), layout.name().c_str(),
                static_cast<unsigned long long>(keys->untypedCount()));
    print("GNOME poster (injector)", ours, total, x11.perSecond, "X11 injector/this");
    return ours.exact;
}

} // namespace

int main() {
    const std::string text = benchText();
    const auto x11 = measureX11(text);
    return measureGnome(text, x11) && x11.exact ? 0 : 1;
}
