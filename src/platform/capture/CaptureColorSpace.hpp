#pragma once

namespace slatewick::platform::capture {

// The colour space a stream's pictures are delivered in. The desktop draws in sRGB; Display P3
// shares sRGB's white point and transfer curve but has wider primaries, so sRGB colours are
// re-expressed in P3 terms (in linear light) and look the same on a receiver that honours the
// stream's P3 tag.
enum class CaptureColorSpace { sRGB, displayP3 };

} // namespace slatewick::platform::capture
