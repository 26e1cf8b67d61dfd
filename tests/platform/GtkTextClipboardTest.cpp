#include "platform/desktop/gtk/GtkTextClipboard.hpp"

#include "support/GtkTestSession.hpp"

#include <gtest/gtest.h>

#include <string>

namespace slatewick::platform::gtk {
namespace {

std::string clipboardText() {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string copy = text != nullptr ? text : "<no text>";
    g_free(text);
    return copy;
}

TEST(GtkTextClipboardTest, ReplacesTheClipboardWithTheTextAsReadersSeeIt) {
    testsupport::GtkTestSession::get();
    struct Case {
        std::string set;
        std::string read;
    };
    const Case cases[] = {
        {"Diagnostics\n\tline two", "Diagnostics\n\tline two"},
        {"Stift \xC3\xBC \xE2\x9C\x93", "Stift \xC3\xBC \xE2\x9C\x93"},
        // A stray byte becomes the replacement character instead of losing the whole text.
        {"iPad \xFF name", "iPad \xEF\xBF\xBD name"},
        {"short", "short"},
    };
    GtkTextClipboard clipboard;
    for (const Case& c : cases) {
        clipboard.setText(c.set);
        EXPECT_EQ(clipboardText(), c.read) << c.set;
    }
}

} // namespace
} // namespace slatewick::platform::gtk
