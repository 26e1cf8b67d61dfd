// Renders the application icon's PNG sizes for the icon theme from the tray glyph, on the
// tile the scalable icon (resources/icons) draws: render-icons <folder> <size>...
// writes <folder>/<size>x<size>/apps/<id>.png.

#include "input/HostApplicationID.hpp"
#include "platform/tray/TrayIconImage.hpp"

#include <cairo.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

bool render(const std::filesystem::path& file, int size) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    // The tile: 18 units a side with corners of 4, in the scalable icon's blue.
    const double unit = size / 18.0;
    const double r = 4 * unit;
    cairo_new_sub_path(cr);
    cairo_arc(cr, size - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, size - r, size - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, size - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_source_rgb(cr, 0x2f / 255.0, 0x6f / 255.0, 0xde / 255.0);
    cairo_fill(cr);
    slatewick::platform::tray::drawTrayGlyph(cr, size, true);
    cairo_destroy(cr);
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    const bool written = cairo_surface_write_to_png(surface, file.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("usage: render-icons <folder> <size>...\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (int i = 2; i < argc; ++i) {
        const std::string_view text = argv[i];
        int size = 0;
        if (std::from_chars(text.data(), text.data() + text.size(), size).ec != std::errc() ||
            size < 8 || size > 1024) {
            std::fprintf(stderr, "render-icons: bad size '%s'\n", argv[i]);
            return 2;
        }
        const auto name = std::to_string(size) + "x" + std::to_string(size);
        const auto file =
            folder / name / "apps" / (std::string(slatewick::input::hostApplicationID) + ".png");
        if (!render(file, size)) {
            std::fprintf(stderr, "render-icons: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
