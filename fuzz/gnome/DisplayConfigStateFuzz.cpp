// Arbitrary bytes as the compositor's display-configuration answer (the serialized form of
// its reply type, untrusted): parsing either throws the one error or gives a state whose
// monitor list has finite, non-negative sizes and a finite desktop.
#include "platform/gnome/DisplayConfigState.hpp"
#include "platform/gnome/MutterBus.hpp"

#include <glib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace slatewick::platform::gnome;
    GBytes* bytes = g_bytes_new(data, size);
    GVariant* value = g_variant_new_from_bytes(G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})"
                                                              "a(iiduba(ssss)a{sv})a{sv})"),
                                               bytes, FALSE);
    g_bytes_unref(bytes);
    const Variant reply(value);
    try {
        const auto state = parseDisplayConfigState(reply);
        for (const auto& m : describeMonitors(state)) {
            if (!std::isfinite(m.width) || !std::isfinite(m.height) || m.width < 0 ||
                m.height < 0 || !std::isfinite(m.scaleFactor) || m.scaleFactor <= 0 || m.id == 0) {
                std::abort();
            }
        }
        const auto bounds = desktopBounds(state);
        if (bounds.width < 0 || bounds.height < 0) {
            std::abort();
        }
    } catch (const MutterError&) {
        // The one error a malformed answer gives.
    }
    return 0;
}
