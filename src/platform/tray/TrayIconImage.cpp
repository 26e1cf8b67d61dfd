/*
 * Draws the tray glyph as stroked outlines on a fixed 18-unit grid that is scaled to the requested
 * size. drawTrayGlyph builds the picture in a temporary layer, where the pencil can erase the
 * strokes beneath it, and then paints the layer onto the caller's context. The path helpers only
 * lay down a path; stroking and filling are left to the caller.
 */
#include "platform/tray/TrayIconImage.hpp"

namespace slatewick::platform::tray {
namespace {

struct Point {
    double x;
    double y;
};

// Quadratic segment from the current point, as the cubic cairo draws.
void quadTo(cairo_t* cr, Point control, Point end) {
    double x0 = 0;
    double y0 = 0;
    cairo_get_current_point(cr, &x0, &y0);
    // Each cubic control point lies two thirds of the way from an end point to the quadratic one.
    // From x 12.5903 with control 12.9094 and end 13.3116, they fall at about 12.8030 and 13.0435.
    cairo_curve_to(cr, x0 + 2.0 / 3.0 * (control.x - x0), y0 + 2.0 / 3.0 * (control.y - y0),
                   end.x + 2.0 / 3.0 * (control.x - end.x), end.y + 2.0 / 3.0 * (control.y - end.y),
                   end.x, end.y);
}

void pencilPath(cairo_t* cr) {
    cairo_new_path(cr);
    // Clockwise round the tip in the y-up frame: decreasing angles.
    cairo_arc_negative(cr, 10.9146, 10.8963, 0.37, 5.24471440224296, 2.5394540616517496);
    cairo_line_to(cr, 12.5903, 13.9877);
    quadTo(cr, {12.9094, 14.4520}, {13.3116, 14.8271});
    cairo_line_to(cr, 14.5741, 16.0043);
    quadTo(cr, {14.9544, 16.3590}, {15.3090, 15.9787});
    cairo_line_to(cr, 16.2911, 14.9255);
    quadTo(cr, {16.6457, 14.5452}, {16.2654, 14.1906});
    cairo_line_to(cr, 15.0030, 13.0133);
    quadTo(cr, {14.6007, 12.6382}, {14.1153, 12.3523});
    cairo_close_path(cr);
}

void roundedSquare(cairo_t* cr, double x, double y, double side, double radius) {
    // Starts afresh, so that no line is drawn from an earlier point to the first arc. cairo_arc
    // itself adds the straight sides between the corners.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + side - radius, y + radius, radius, -1.5707963267948966, 0);
    cairo_arc(cr, x + side - radius, y + side - radius, radius, 0, 1.5707963267948966);
    cairo_arc(cr, x + radius, y + side - radius, radius, 1.5707963267948966,
              2 * 1.5707963267948966);
    cairo_arc(cr, x + radius, y + radius, radius, 2 * 1.5707963267948966, 3 * 1.5707963267948966);
    cairo_close_path(cr);
}

} // namespace

void drawTrayGlyph(cairo_t* cr, double size, bool light) {
    const double s = size / 18.0;
    cairo_save(cr);
    // The drawing is laid out with y growing upwards, 18 units a side.
    cairo_translate(cr, 0, size);
    // The negative y scale flips the axis and the translation before it moves the origin to the
    // bottom edge: at size 64, y 0 lands on 64 and y 18 on 0.
    cairo_scale(cr, s, -s);
    // The group keeps the clearing below inside the glyph; drawn directly, it would also erase
    // what the caller already had there.
    cairo_push_group(cr);
    const double shade = light ? 1.0 : 0.0;
    cairo_set_source_rgba(cr, shade, shade, shade, 1);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);

    cairo_new_path(cr);
    roundedSquare(cr, 1.3, 1.3, 14.6, 3.65);
    cairo_set_line_width(cr, 1.24);
    cairo_stroke(cr);

    cairo_move_to(cr, 10.354, 10.836);
    cairo_curve_to(cr, 6.836, 10.906, 4.132, 8.350, 4.682, 5.037);
    cairo_curve_to(cr, 7.157, 5.072, 10.317, 6.764, 11.397, 9.450);
    cairo_set_line_width(cr, 1.12);
    cairo_stroke(cr);
    cairo_move_to(cr, 4.029, 4.106);
    cairo_curve_to(cr, 5.499, 6.397, 7.392, 9.019, 10.202, 10.057);
    cairo_set_line_width(cr, 0.94);
    cairo_stroke(cr);

    // The pencil clears what lies under it and a margin round it before it is drawn.
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    pencilPath(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill_preserve(cr);
    // Half of this width, 1.43, is cleared outside the path. The pencil's own 1.1 stroke covers
    // 0.55 of that, leaving a gap of 0.88.
    cairo_set_line_width(cr, 2.86);
    cairo_stroke(cr);
    cairo_restore(cr);
    // The stroke used up the path and cairo_restore does not bring it back, so it is built again.
    pencilPath(cr);
    cairo_set_line_width(cr, 1.1);
    cairo_stroke(cr);
    cairo_move_to(cr, 11.8083, 12.8500);
    cairo_line_to(cr, 12.9258, 11.6516);
    cairo_set_line_width(cr, 0.84);
    cairo_stroke(cr);

    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace slatewick::platform::tray
