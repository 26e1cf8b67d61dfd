#pragma once

#include "platform/desktop/Clipboard.hpp"

namespace slatewick::platform::gtk {

// The desktop's clipboard (not the primary selection) through GTK. Needs an initialised GTK.
class GtkTextClipboard final : public Clipboard {
public:
    void setText(const std::string& text) override;
};

} // namespace slatewick::platform::gtk
