#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace slatewick::testing {

// The atom of a name, interned on the test's own connection (one round trip).
inline xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    auto* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr);
    const auto result = reply->atom;
    std::free(reply);
    return result;
}

} // namespace slatewick::testing
