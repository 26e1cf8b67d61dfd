#include "session/KeyframeRequestDeferral.hpp"

#include <utility>

namespace slatewick::session {

namespace {
thread_local bool deferring = false;
thread_local bool deferred = false;
} // namespace

KeyframeRequestDeferral::Scope::Scope() {
    deferring = true;
    deferred = false;
}

KeyframeRequestDeferral::Scope::~Scope() {
    deferring = false;
    deferred = false;
}

bool KeyframeRequestDeferral::Scope::finish() {
    deferring = false;
    return std::exchange(deferred, false);
}

bool KeyframeRequestDeferral::defer() {
    if (!deferring) {
        return false;
    }
    deferred = true;
    return true;
}

} // namespace slatewick::session
