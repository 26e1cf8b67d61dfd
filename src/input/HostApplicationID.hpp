#pragma once

#include <string_view>

namespace slatewick::input {

// The host's application id on the desktop: its GTK application id and the name of its
// desktop file. The active-window monitor reports the host's own windows under this id, which
// is how it recognises (and skips) them.
inline constexpr std::string_view hostApplicationID = "com.tallowfen.SlatewickNova";

} // namespace slatewick::input
