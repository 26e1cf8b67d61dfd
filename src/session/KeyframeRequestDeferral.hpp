#pragma once

namespace slatewick::session {

// Holds back key-frame requests the video channel makes while a packet is handed to it under
// the telemetry lock: the request takes the encoder's lock, and the two are never nested.
// While a Scope lives on a thread, requests on that thread are recorded instead of made; the
// scope's owner makes the one request after the lock is released.
class KeyframeRequestDeferral {
public:
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        // Whether a request was held back; ends the deferral.
        bool finish();
    };
    // True when the request was held back by a scope on this thread.
    static bool defer();
};

} // namespace slatewick::session
