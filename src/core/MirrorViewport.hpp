#pragma once

#include "core/DisplayRect.hpp"

#include <cstdint>

// Builds and adjusts mirror viewports: normalized rects of the source display that are streamed.
// Every operation returns a usable viewport for any input.
namespace slatewick::core::MirrorViewport {

inline constexpr DisplayRect fullViewport{0, 0, 1, 1};
inline constexpr double defaultMinimumSize = 0.25;

// The largest centred region of the source with the target's aspect ratio; the full viewport
// when any dimension is not positive.
DisplayRect aspectFitViewport(std::int64_t sourceWidth, std::int64_t sourceHeight,
                              std::int64_t targetWidth, std::int64_t targetHeight);

// Each axis clamped on its own: size into [minimumSize, 1], origin so the rect stays inside.
DisplayRect clampedViewport(const DisplayRect& rect, double minimumSize = defaultMinimumSize);

// A crop asked for by the iPad: takes its position and its zoom (1 to 4), keeps the base shape.
DisplayRect requestedViewport(const DisplayRect& requested, const DisplayRect& base);

// Zooms by zoom (0.25 to 4) about an anchor given as a fraction of the viewport.
DisplayRect zoomedViewport(const DisplayRect& rect, double zoom, double anchorX, double anchorY,
                           double minimumSize = defaultMinimumSize);

// Moves by fractions of the viewport's own size; a positive dx moves it toward smaller x.
DisplayRect pannedViewport(const DisplayRect& rect, double dx, double dy);

// Between 1 and 4.
double zoomFactor(const DisplayRect& rect);

} // namespace slatewick::core::MirrorViewport
