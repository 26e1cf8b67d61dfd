#include "platform/gnome/DisplayConfigState.hpp"

#include "platform/display/NameBasedUUID.hpp"
#include "platform/gnome/MutterBus.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>

namespace slatewick::platform::gnome {

namespace {

std::string text(const Variant& v) {
    if (!g_variant_is_of_type(v.get(), G_VARIANT_TYPE_STRING)) {
        throw MutterError("Unexpected display configuration");
    }
    return g_variant_get_string(v.get(), nullptr);
}

bool flag(const Variant& properties, const char* key) {
    gboolean value = FALSE;
    return g_variant_lookup(properties.get(), key, "b", &value) != FALSE && value != FALSE;
}

MutterMonitor parseMonitor(const Variant& m) {
    MutterMonitor monitor;
    const Variant spec = m.child(0);
    monitor.connector = text(spec.child(0));
    monitor.vendor = text(spec.child(1));
    monitor.product = text(spec.child(2));
    monitor.serial = text(spec.child(3));
    const Variant modes = m.child(1);
    for (std::size_t i = 0; i < modes.size(); ++i) {
        const Variant mode = modes.child(i);
        if (flag(mode.child(6), "is-current")) {
            monitor.modeID = text(mode.child(0));
            monitor.pixelWidth = g_variant_get_int32(mode.child(1).get());
            monitor.pixelHeight = g_variant_get_int32(mode.child(2).get());
        }
    }
    return monitor;
}

MutterLogicalMonitor parseLogicalMonitor(const Variant& l) {
    MutterLogicalMonitor logical;
    logical.x = g_variant_get_int32(l.child(0).get());
    logical.y = g_variant_get_int32(l.child(1).get());
    logical.scale = g_variant_get_double(l.child(2).get());
    logical.transform = g_variant_get_uint32(l.child(3).get());
    logical.primary = g_variant_get_boolean(l.child(4).get()) != FALSE;
    const Variant specs = l.child(5);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        logical.connectors.push_back(text(specs.child(i).child(0)));
    }
    return logical;
}

bool meaningless(const std::string& field) {
    return field.empty() || field == "unknown";
}

} // namespace

const MutterMonitor* DisplayConfigState::monitor(const std::string& connector) const {
    for (const auto& m : monitors) {
        if (m.connector == connector) {
            return &m;
        }
    }
    return nullptr;
}

const MutterLogicalMonitor*
DisplayConfigState::logicalMonitorOf(const std::string& connector) const {
    for (const auto& l : logicalMonitors) {
        for (const auto& c : l.connectors) {
            if (c == connector) {
                return &l;
            }
        }
    }
    return nullptr;
}

DisplayConfigState parseDisplayConfigState(const Variant& reply) {
    if (!reply ||
        !g_variant_is_of_type(reply.get(), G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})"
                                                          "a(iiduba(ssss)a{sv})a{sv})"))) {
        throw MutterError("Unexpected display configuration");
    }
    DisplayConfigState state;
    state.serial = g_variant_get_uint32(reply.child(0).get());
    const Variant monitors = reply.child(1);
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        state.monitors.push_back(parseMonitor(monitors.child(i)));
    }
    const Variant logical = reply.child(2);
    for (std::size_t i = 0; i < logical.size(); ++i) {
        state.logicalMonitors.push_back(parseLogicalMonitor(logical.child(i)));
    }
    guint32 layoutMode = 1;
    if (g_variant_lookup(reply.child(3).get(), "layout-mode", "u", &layoutMode) != FALSE) {
        state.logicalLayout = layoutMode != 2;
    }
    return state;
}

DisplayConfigState readDisplayConfigState(const MutterBus& bus) {
    return parseDisplayConfigState(bus.call(displayConfigName, displayConfigPath,
                                            displayConfigInterface, "GetCurrentState", nullptr,
                                            nullptr));
}

std::uint32_t mutterDisplayID(const std::string& connector) {
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (const unsigned char c : connector) {
        hash = (hash ^ c) * 16777619u;
    }
    return hash != 0 ? hash : 1;
}

DesktopBounds desktopBounds(const DisplayConfigState& state) {
    DesktopBounds bounds;
    for (const auto& m : describeMonitors(state)) {
        bounds.width = std::max(bounds.width, static_cast<std::int64_t>(m.x + m.width));
        bounds.height = std::max(bounds.height, static_cast<std::int64_t>(m.y + m.height));
    }
    return bounds;
}

std::vector<display::MonitorDescription> describeMonitors(const DisplayConfigState& state) {
    std::vector<display::MonitorDescription> list;
    for (const auto& logical : state.logicalMonitors) {
        if (logical.connectors.empty()) {
            continue;
        }
        const MutterMonitor* monitor = state.monitor(logical.connectors.front());
        if (monitor == nullptr || monitor->pixelWidth <= 0 || monitor->pixelHeight <= 0) {
            continue;
        }
        display::MonitorDescription d;
        d.id = mutterDisplayID(monitor->connector);
        // The same panel keeps its UUID on any connector; only a monitor that names nothing
        // falls back to where it is plugged in.
        const std::string key =
            meaningless(monitor->vendor) && meaningless(monitor->product) &&
                    meaningless(monitor->serial)
                ? "connector:" + monitor->connector
                : "monitor:" + monitor->vendor + '\n' + monitor->product + '\n' + monitor->serial;
        d.uuid = display::uuidText(display::nameBasedUUID(display::displayUUIDNamespace, key));
        const bool quarterTurn = (logical.transform % 2) == 1;
        d.pixelWidth = quarterTurn ? monitor->pixelHeight : monitor->pixelWidth;
        d.pixelHeight = quarterTurn ? monitor->pixelWidth : monitor->pixelHeight;
        // The compositor's scales lie between 1 and 4; anything far outside (or not a number)
        // would divide a monitor into nothing or infinity, so it counts as unscaled.
        d.scaleFactor = logical.scale >= 0.25 && logical.scale <= 16 ? logical.scale : 1;
        const double divisor = state.logicalLayout ? d.scaleFactor : 1;
        d.x = static_cast<double>(logical.x);
        d.y = static_cast<double>(logical.y);
        d.width = std::round(static_cast<double>(d.pixelWidth) / divisor);
        d.height = std::round(static_cast<double>(d.pixelHeight) / divisor);
        d.isMain = logical.primary;
        list.push_back(std::move(d));
    }
    return list;
}

} // namespace slatewick::platform::gnome
