#pragma once

namespace slatewick::core {

// Display bounds in points, or a viewport in fractions of a display's size.
struct DisplayRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double maxX() const { return x + width; }
    double maxY() const { return y + height; }

    friend bool operator==(const DisplayRect&, const DisplayRect&) = default;
};

// Spacing of 64-bit floats at v: 2^(e-52) for a normal v with binary exponent e, 0 for zero,
// subnormal and non-finite values.
double ulp(double v);

// Finite, and wide and tall enough that adding the size to the origin changes it.
bool isValid(const DisplayRect& rect);

} // namespace slatewick::core
