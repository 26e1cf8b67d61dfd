#pragma once

#include <string>

namespace slatewick::platform {

// The desktop's clipboard, for text the user pastes elsewhere (diagnostics).
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Main thread. Replaces the clipboard's contents with plain text.
    virtual void setText(const std::string& text) = 0;
};

} // namespace slatewick::platform
