/*
 * Gives the protocol tests a check for an exact thrown error and a shorthand for viewing a byte
 * buffer.
 */
#pragma once

#include "protocol/Bytes.hpp"
#include "protocol/DisplayProtocolError.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace slatewick::protocol::test {

// Runs fn and checks that it throws exactly `expected` (case and carried value).
inline ::testing::AssertionResult throwsError(const std::function<void()>& fn,
                                              const DisplayProtocolError& expected) {
    // Catches DisplayProtocolError only; an exception of another type passes through to the test
    // framework.
    try {
        fn();
    } catch (const DisplayProtocolError& e) {
        if (e == expected) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "threw " << e.what() << ", expected " << expected.what();
    }
    return ::testing::AssertionFailure() << "did not throw, expected " << expected.what();
}

// The view does not own its bytes, so the buffer must outlive it and keep its size.
inline ByteView view(const Bytes& bytes) {
    return {bytes.data(), bytes.size()};
}

} // namespace slatewick::protocol::test
