#pragma once

#include "platform/Log.hpp"

namespace slatewick::platform::encode {

// The encoder's log, usable from any thread until the process ends: libavcodec's own threads
// may still log while static objects are destroyed at exit.
const Log& encoderLog();

// Sends libavcodec's own messages (and those of the encoder libraries it drives) through our
// log, under the "Encoder" category at the matching level, instead of raw to stderr. Debug
// logging lets its verbose messages through as well; otherwise only its errors are kept, since
// the encoders print banners and statistics for every session. Safe to call more than once.
void routeLibavcodecLog();

} // namespace slatewick::platform::encode
