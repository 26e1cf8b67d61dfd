#include "platform/display/x11/RandRDisplayBackend.hpp"

#include "platform/display/X11DisplayID.hpp"

#include "platform/MainExecutor.hpp"
#include "platform/display/NameBasedUUID.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

namespace slatewick::platform::display {
namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> Reply<T> own(T* reply) {
    return Reply<T>(reply, &std::free);
}

struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;

    explicit Connection(const std::string& name) {
        int screenNumber = 0;
        c = xcb_connect(name.empty() ? nullptr : name.c_str(), &screenNumber);
        if (xcb_connection_has_error(c) != 0) {
            xcb_disconnect(c);
            c = nullptr;
            throw std::runtime_error("cannot connect to the X server");
        }
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNumber && it.rem > 0; ++i) {
            xcb_screen_next(&it);
        }
        root = it.data->root;
        auto version =
            own(xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (!version || version->major_version < 1 ||
            (version->major_version == 1 && version->minor_version < 5)) {
            xcb_disconnect(c);
            c = nullptr;
            throw std::runtime_error("the X server lacks RandR 1.5");
        }
    }
    ~Connection() {
        if (c != nullptr) {
            xcb_disconnect(c);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
};

std::string atomName(xcb_connection_t* c, xcb_atom_t atom) {
    auto reply = own(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply) {
        return {};
    }
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
}

xcb_atom_t internAtom(xcb_connection_t* c, std::string_view name) {
    auto reply = own(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The output's EDID bytes, empty when it has none.
std::vector<std::uint8_t> outputEDID(xcb_connection_t* c, xcb_randr_output_t output,
                                     xcb_atom_t edidAtom) {
    if (edidAtom == XCB_ATOM_NONE) {
        return {};
    }
    auto reply = own(xcb_randr_get_output_property_reply(
        c, xcb_randr_get_output_property(c, output, edidAtom, XCB_ATOM_ANY, 0, 256, 0, 0),
        nullptr));
    if (!reply || reply->format != 8) {
        return {};
    }
    const auto* data = xcb_randr_get_output_property_data(reply.get());
    const int length = xcb_randr_get_output_property_data_length(reply.get());
    return std::vector<std::uint8_t>(data, data + length);
}

std::string outputName(xcb_connection_t* c, xcb_randr_output_t output) {
    auto reply = own(xcb_randr_get_output_info_reply(
        c, xcb_randr_get_output_info(c, output, XCB_CURRENT_TIME), nullptr));
    if (!reply) {
        return {};
    }
    const auto* name = reinterpret_cast<const char*>(xcb_randr_get_output_info_name(reply.get()));
    return std::string(
        name, static_cast<std::size_t>(xcb_randr_get_output_info_name_length(reply.get())));
}

} // namespace

struct RandRDisplayBackend::Impl {
    // Shared with the tasks the watcher posts, so a task queued before the backend went finds
    // it gone and does nothing. Touched on the main thread only.
    struct Shared {
        bool alive = true;
        TopologyNotices notices;
    };

    MainExecutor& executor;
    Connection query;
    Connection events;
    xcb_atom_t edidAtom = XCB_ATOM_NONE;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    int wakeFd = -1;
    std::uint8_t randrFirstEvent = 0;
    std::thread watcher;

    // Only what a change of screens sends. Other events reach this connection too and must not
    // read as one: MappingNotify goes to every client whenever the keyboard map changes (the
    // host's own typing changes it), and cannot be deselected.
    bool isTopologyEvent(const xcb_generic_event_t& event) const {
        const std::uint8_t type = event.response_type & 0x7f;
        if (type == XCB_CONFIGURE_NOTIFY) {
            return reinterpret_cast<const xcb_configure_notify_event_t&>(event).window ==
                   events.root;
        }
        if (randrFirstEvent == 0) {
            return false;
        }
        if (type == randrFirstEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY) {
            return true;
        }
        if (type == randrFirstEvent + XCB_RANDR_NOTIFY) {
            const auto code = reinterpret_cast<const xcb_randr_notify_event_t&>(event).subCode;
            return code == XCB_RANDR_NOTIFY_CRTC_CHANGE || code == XCB_RANDR_NOTIFY_OUTPUT_CHANGE;
        }
        return false;
    }

    Impl(const std::string& name, MainExecutor& e) : executor(e), query(name), events(name) {
        edidAtom = internAtom(query.c, "EDID");
        const auto* randr = xcb_get_extension_data(events.c, &xcb_randr_id);
        randrFirstEvent = randr != nullptr ? randr->first_event : 0;
        xcb_randr_select_input(events.c, events.root,
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(events.c, events.root, XCB_CW_EVENT_MASK, &mask);
        // A round trip so no change after the constructor returns goes unseen.
        auto sync =
            own(xcb_get_input_focus_reply(events.c, xcb_get_input_focus(events.c), nullptr));
        wakeFd = ::eventfd(0, EFD_CLOEXEC);
        if (wakeFd < 0) {
            throw std::runtime_error("no eventfd for the display watcher");
        }
        watcher = std::thread([this] { watch(); });
    }

    ~Impl() {
        shared->alive = false;
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(wakeFd, &one, sizeof one);
        watcher.join();
        ::close(wakeFd);
    }

    // On the watcher thread: every batch of events becomes one notice pair on the main thread.
    void watch() {
        pollfd fds[2] = {{xcb_get_file_descriptor(events.c), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        for (;;) {
            bool changed = false;
            while (auto* event = xcb_poll_for_event(events.c)) {
                changed = changed || isTopologyEvent(*event);
                std::free(event);
            }
            if (changed) {
                executor.post([weak = std::weak_ptr<Shared>(shared)] {
                    auto s = weak.lock();
                    if (s && s->alive && s->notices.willChange) {
                        s->notices.willChange();
                    }
                    if (s && s->alive && s->notices.changed) {
                        s->notices.changed();
                    }
                });
            }
            if (xcb_connection_has_error(events.c) != 0) {
                return;
            }
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
                return;
            }
            if ((fds[1].revents & POLLIN) != 0) {
                return;
            }
        }
    }

    std::vector<MonitorDescription> read() {
        std::vector<MonitorDescription> list;
        auto reply = own(xcb_randr_get_monitors_reply(
            query.c, xcb_randr_get_monitors(query.c, query.root, 0), nullptr));
        if (!reply) {
            return list;
        }
        bool anyPrimary = false;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it)) {
            const auto* info = it.data;
            MonitorDescription m;
            const auto* outputs = xcb_randr_monitor_info_outputs(info);
            const int outputCount = xcb_randr_monitor_info_outputs_length(info);
            std::string name;
            if (outputCount > 0) {
                m.id = x11DisplayID(outputs[0], info->name);
                const auto edid = outputEDID(query.c, outputs[0], edidAtom);
                if (!edid.empty()) {
                    std::vector<std::uint8_t> key{'e', 'd', 'i', 'd', ':'};
                    key.insert(key.end(), edid.begin(), edid.end());
                    m.uuid = uuidText(nameBasedUUID(displayUUIDNamespace, key));
                } else {
                    name = "output:" + outputName(query.c, outputs[0]);
                }
            } else {
                m.id = x11DisplayID(0, info->name);
            }
            if (!m.uuid) {
                if (name.empty() || name == "output:") {
                    name = "monitor:" + atomName(query.c, info->name);
                }
                m.uuid = uuidText(nameBasedUUID(displayUUIDNamespace, name));
            }
            m.x = info->x;
            m.y = info->y;
            m.width = info->width;
            m.height = info->height;
            m.pixelWidth = info->width;
            m.pixelHeight = info->height;
            m.isMain = info->primary != 0 && !anyPrimary;
            anyPrimary = anyPrimary || m.isMain;
            list.push_back(std::move(m));
        }
        // There is always one main display: without a primary monitor, the one at the origin
        // of the global space (where the main display sits), else the first. The server lists
        // an added monitor before the screen's own, so "first" alone would move the main.
        if (!anyPrimary && !list.empty()) {
            const auto origin = std::ranges::find_if(
                list, [](const MonitorDescription& m) { return m.x == 0 && m.y == 0; });
            (origin != list.end() ? *origin : list.front()).isMain = true;
        }
        return list;
    }
};

RandRDisplayBackend::RandRDisplayBackend(const std::string& displayName, MainExecutor& executor)
    : impl_(std::make_unique<Impl>(displayName, executor)) {}

RandRDisplayBackend::~RandRDisplayBackend() = default;

std::vector<MonitorDescription> RandRDisplayBackend::monitors() {
    return impl_->read();
}

void RandRDisplayBackend::setNotices(TopologyNotices notices) {
    impl_->shared->notices = std::move(notices);
}

} // namespace slatewick::platform::display
