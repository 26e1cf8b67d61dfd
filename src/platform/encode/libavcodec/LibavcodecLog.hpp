#pragma once

namespace slatewick::platform::encode {

// Sends libavcodec's own messages (and those of the encoder libraries it drives) through our
// log, under the "Encoder" category at the matching level, instead of raw to stderr. Debug
// logging lets its verbose messages through as well; otherwise only its errors are kept, since
// the encoders print banners and statistics for every session. Safe to call more than once.
void routeLibavcodecLog();

} // namespace slatewick::platform::encode
