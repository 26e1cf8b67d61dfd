#include "platform/desktop/gtk/GtkTextClipboard.hpp"

#include <gtk/gtk.h>

#include <algorithm>

namespace slatewick::platform::gtk {

void GtkTextClipboard::setText(const std::string& text) {
    // Readers drop text that is not UTF-8 altogether, and the text may carry names from outside.
    const auto length = static_cast<gssize>(std::min<std::size_t>(text.size(), G_MAXINT));
    gchar* valid = g_utf8_make_valid(text.data(), length);
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, valid, -1);
    g_free(valid);
    // Hands the text to the clipboard manager, where one runs, so that it can still be pasted
    // after the program has quit; without a manager this returns at once.
    gtk_clipboard_store(clipboard);
}

} // namespace slatewick::platform::gtk
