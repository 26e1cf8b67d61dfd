#include "platform/activewindow/x11/X11ActiveWindowSource.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace slatewick::platform {

namespace {

// Longest property value read, in 32-bit units: titles and ids beyond 64 KiB are cut.
constexpr std::uint32_t maxPropertyLength = 16384;

struct FreeDeleter {
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

enum AtomIndex : std::size_t {
    netActiveWindow,
    netWmPid,
    netWmName,
    gtkApplicationID,
    utf8String,
    netClientList,
    netWmWindowType,
    netWmWindowTypeNormal,
    netWmState,
    netWmStateSkipTaskbar,
    atomCount,
};
constexpr std::array<const char*, atomCount> atomNames{
    "_NET_ACTIVE_WINDOW",  "_NET_WM_PID",
    "_NET_WM_NAME",        "_GTK_APPLICATION_ID",
    "UTF8_STRING",         "_NET_CLIENT_LIST",
    "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_STATE",       "_NET_WM_STATE_SKIP_TASKBAR",
};

// Keeps only well-formed UTF-8, so that a window's bytes cannot spoil the documents that carry
// the title or the id further on.
std::string validUTF8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t min = 0;
        if (lead < 0x80) {
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            min = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            min = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            min = 0x10000;
        }
        bool ok = length > 0 && i + length <= bytes.size();
        std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; ok && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            ok = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        ok = ok && code >= min && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
        if (ok && code != 0) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            ++i;
        }
    }
    return out;
}

} // namespace

struct X11ActiveWindowSource::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    std::array<xcb_atom_t, atomCount> atoms{};

    ~Connection() {
        if (connection) {
            xcb_disconnect(connection);
        }
    }

    static std::unique_ptr<Connection> open(const std::string& displayName) {
        auto result = std::make_unique<Connection>();
        int screenNumber = 0;
        result->connection =
            xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
        if (xcb_connection_has_error(result->connection)) {
            return nullptr;
        }
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(result->connection));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
            xcb_screen_next(&screens);
        }
        if (screens.rem == 0) {
            return nullptr;
        }
        result->root = screens.data->root;
        std::array<xcb_intern_atom_cookie_t, atomCount> cookies{};
        for (std::size_t i = 0; i < atomCount; ++i) {
            cookies[i] = xcb_intern_atom(result->connection, 0,
                                         static_cast<std::uint16_t>(std::strlen(atomNames[i])),
                                         atomNames[i]);
        }
        for (std::size_t i = 0; i < atomCount; ++i) {
            const XcbReply<xcb_intern_atom_reply_t> reply(
                xcb_intern_atom_reply(result->connection, cookies[i], nullptr));
            if (!reply) {
                return nullptr;
            }
            result->atoms[i] = reply->atom;
        }
        return result;
    }

    bool broken() const { return xcb_connection_has_error(connection) != 0; }

    xcb_get_property_cookie_t ask(xcb_window_t window, xcb_atom_t property) const {
        return xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                maxPropertyLength);
    }

    XcbReply<xcb_get_property_reply_t> answer(xcb_get_property_cookie_t cookie) const {
        return XcbReply<xcb_get_property_reply_t>(
            xcb_get_property_reply(connection, cookie, nullptr));
    }

    static std::optional<std::uint32_t> cardinal(const xcb_get_property_reply_t* reply) {
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply) < 4) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_property_value(reply), sizeof value);
        return value;
    }

    static std::optional<std::string> text(const xcb_get_property_reply_t* reply) {
        if (!reply || reply->format != 8 || reply->type == XCB_NONE) {
            return std::nullopt;
        }
        return std::string(static_cast<const char*>(xcb_get_property_value(reply)),
                           static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    }

    static std::vector<std::uint32_t> cardinals(const xcb_get_property_reply_t* reply) {
        if (!reply || reply->format != 32) {
            return {};
        }
        const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply)) / 4;
        std::vector<std::uint32_t> values(count);
        std::memcpy(values.data(), xcb_get_property_value(reply), count * 4);
        return values;
    }

    xcb_window_t activeWindowID() const {
        const auto reply = answer(ask(root, atoms[netActiveWindow]));
        return cardinal(reply.get()).value_or(XCB_NONE);
    }
};

struct X11ActiveWindowSource::Relay {
    ChangeHandler handler;
};

std::unique_ptr<X11ActiveWindowSource> X11ActiveWindowSource::open(MainExecutor& executor,
                                                                   const std::string& displayName,
                                                                   DesktopEntryIndex entries) {
    auto query = Connection::open(displayName);
    if (!query) {
        return nullptr;
    }
    return std::unique_ptr<X11ActiveWindowSource>(
        new X11ActiveWindowSource(executor, displayName, std::move(query), std::move(entries)));
}

X11ActiveWindowSource::X11ActiveWindowSource(MainExecutor& executor, std::string displayName,
                                             std::unique_ptr<Connection> query,
                                             DesktopEntryIndex desktopEntries)
    : executor_(executor), displayName_(std::move(displayName)), query_(std::move(query)),
      desktopEntries_(std::move(desktopEntries)) {}

X11ActiveWindowSource::~X11ActiveWindowSource() {
    stop();
}

std::optional<ActiveWindowSource::Window> X11ActiveWindowSource::activeWindow() {
    if (query_->broken()) {
        return std::nullopt;
    }
    const auto window = query_->activeWindowID();
    if (window == XCB_NONE) {
        return std::nullopt;
    }
    return describeWindow(window);
}

std::vector<std::uint32_t> X11ActiveWindowSource::clientWindows() {
    if (query_->broken()) {
        return {};
    }
    return Connection::cardinals(
        query_->answer(query_->ask(query_->root, query_->atoms[netClientList])).get());
}

bool X11ActiveWindowSource::isRegularWindow(std::uint32_t window) {
    if (query_->broken()) {
        return false;
    }
    const auto& atoms = query_->atoms;
    const auto typeCookie = query_->ask(window, atoms[netWmWindowType]);
    const auto stateCookie = query_->ask(window, atoms[netWmState]);
    // A managed window without _NET_WM_WINDOW_TYPE is a normal one: window managers read a
    // missing type that way.
    const auto types = Connection::cardinals(query_->answer(typeCookie).get());
    const auto states = Connection::cardinals(query_->answer(stateCookie).get());
    const bool normal = types.empty() || types.front() == atoms[netWmWindowTypeNormal];
    const bool skipsTaskbar =
        std::find(states.begin(), states.end(), atoms[netWmStateSkipTaskbar]) != states.end();
    return normal && !skipsTaskbar;
}

std::optional<ActiveWindowSource::Window>
X11ActiveWindowSource::describeWindow(std::uint32_t window) {
    if (query_->broken()) {
        return std::nullopt;
    }
    const auto& atoms = query_->atoms;
    const auto pidCookie = query_->ask(window, atoms[netWmPid]);
    const auto gtkCookie = query_->ask(window, atoms[gtkApplicationID]);
    const auto classCookie = query_->ask(window, XCB_ATOM_WM_CLASS);
    const auto netNameCookie = query_->ask(window, atoms[netWmName]);
    const auto nameCookie = query_->ask(window, XCB_ATOM_WM_NAME);
    const auto pid = Connection::cardinal(query_->answer(pidCookie).get());
    const auto gtkID = Connection::text(query_->answer(gtkCookie).get());
    const auto wmClass = Connection::text(query_->answer(classCookie).get());
    const auto netName = Connection::text(query_->answer(netNameCookie).get());
    const auto name = Connection::text(query_->answer(nameCookie).get());
    if (!pid && !gtkID && !wmClass && !netName && !name) {
        // Gone before we could read it, or a window that names nothing at all.
        return std::nullopt;
    }

    Window result;
    if (pid && *pid > 0 && *pid <= 0x7FFFFFFF) {
        result.pid = static_cast<std::int32_t>(*pid);
    }
    // WM_CLASS is "instance\0class\0".
    std::string instance;
    std::string className;
    if (wmClass) {
        const auto nul = wmClass->find('\0');
        instance = validUTF8(wmClass->substr(0, nul));
        if (nul != std::string::npos) {
            className = validUTF8(std::string_view(*wmClass).substr(nul + 1));
        }
    }
    result.wmClass = className.empty() ? instance : className;
    const auto entry = desktopEntries_.match(instance, className);
    if (gtkID && !validUTF8(*gtkID).empty()) {
        result.applicationID = validUTF8(*gtkID);
    } else if (entry) {
        result.applicationID = entry->id;
    } else {
        result.applicationID = result.wmClass;
    }
    result.applicationName = entry && !entry->name.empty() ? entry->name : result.wmClass;
    if (netName) {
        result.title = validUTF8(*netName);
    } else if (name) {
        result.title = validUTF8(*name);
    }
    return result;
}

void X11ActiveWindowSource::start(ChangeHandler handler) {
    stop();
    auto events = Connection::open(displayName_);
    if (!events) {
        return;
    }
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) {
        return;
    }
    // Selected before start returns, so that no change made after it can be missed.
    const std::uint32_t propertyMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    std::free(xcb_request_check(events->connection, xcb_change_window_attributes_checked(
                                                        events->connection, events->root,
                                                        XCB_CW_EVENT_MASK, &propertyMask)));
    const auto active = events->activeWindowID();
    if (active != XCB_NONE) {
        std::free(xcb_request_check(
            events->connection, xcb_change_window_attributes_checked(
                                    events->connection, active, XCB_CW_EVENT_MASK, &propertyMask)));
    }
    relay_ = std::make_shared<Relay>(Relay{std::move(handler)});
    wakeFD_ = wake;
    watcher_ = std::thread([this, events = std::move(events), wake, active,
                            relay = std::weak_ptr<Relay>(relay_)]() mutable {
        watch(std::move(events), wake, active, std::move(relay));
    });
}

void X11ActiveWindowSource::stop() {
    // From here on nothing already posted reaches the handler.
    relay_.reset();
    if (watcher_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFD_, &one, sizeof one);
        watcher_.join();
    }
    if (wakeFD_ >= 0) {
        ::close(wakeFD_);
        wakeFD_ = -1;
    }
}

void X11ActiveWindowSource::watch(std::unique_ptr<Connection> events, int wakeFD,
                                  std::uint32_t active, std::weak_ptr<Relay> relay) const {
    xcb_connection_t* const connection = events->connection;
    const auto& atoms = events->atoms;
    const std::uint32_t propertyMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const std::uint32_t noMask = 0;
    xcb_window_t watched = active;
    const auto follow = [&](xcb_window_t window) {
        if (window == watched) {
            return;
        }
        if (watched != XCB_NONE) {
            // The window may be gone already; the error that earns is ignored below.
            xcb_change_window_attributes(connection, watched, XCB_CW_EVENT_MASK, &noMask);
        }
        watched = window;
        if (watched != XCB_NONE) {
            xcb_change_window_attributes(connection, watched, XCB_CW_EVENT_MASK, &propertyMask);
        }
        xcb_flush(connection);
    };
    const auto report = [&](Change change) {
        executor_.post([relay, change] {
            if (const auto live = relay.lock(); live && live->handler) {
                live->handler(change);
            }
        });
    };

    std::array<pollfd, 2> fds{pollfd{xcb_get_file_descriptor(connection), POLLIN, 0},
                              pollfd{wakeFD, POLLIN, 0}};
    for (;;) {
        // Replies read while handling an event may queue further events: drain them all
        // before waiting on the socket again.
        while (auto* raw = xcb_poll_for_event(connection)) {
            const XcbReply<xcb_generic_event_t> event(raw);
            if ((event->response_type & 0x7F) != XCB_PROPERTY_NOTIFY) {
                continue;
            }
            const auto* property = reinterpret_cast<const xcb_property_notify_event_t*>(raw);
            if (property->window == events->root && property->atom == atoms[netActiveWindow]) {
                follow(events->activeWindowID());
                report(Change::activeWindow);
            } else if (property->window == watched) {
                if (property->atom == atoms[netWmName] || property->atom == XCB_ATOM_WM_NAME) {
                    report(Change::title);
                } else if (property->atom == atoms[netWmPid] ||
                           property->atom == atoms[gtkApplicationID] ||
                           property->atom == XCB_ATOM_WM_CLASS) {
                    // Named only after it was activated: the application changed.
                    report(Change::activeWindow);
                }
            }
        }
        if (xcb_connection_has_error(connection)) {
            return;
        }
        for (auto& fd : fds) {
            fd.revents = 0;
        }
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            return;
        }
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) {
            return;
        }
    }
}

} // namespace slatewick::platform
