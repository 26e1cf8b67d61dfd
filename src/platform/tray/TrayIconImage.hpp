#pragma once

#include <cairo.h>

namespace slatewick::platform::tray {

// Draws the tray glyph (a rounded square, two swooshes and a pencil) in one colour into a
// size × size square of `cr`, the way a panel shows a symbolic icon: `light` for dark panels.
void drawTrayGlyph(cairo_t* cr, double size, bool light);

} // namespace slatewick::platform::tray
