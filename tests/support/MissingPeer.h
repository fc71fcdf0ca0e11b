#pragma once

#include <gtest/gtest.h>

namespace orv::test {

// Whether a peer or tool a test needs may be missing. Under CI (CI=true)
// the test command has installed every one of them, so a missing one is a
// fault of the set-up that must not pass as a skip.
bool missingPeerIsFailure();
::testing::TestPartResult::Type missingPeerResult(bool fatal);
const char* missingPeerPrefix();

} // namespace orv::test

// Skips the test (returning) with the streamed reason; under CI=true fails
// it instead: `ORV_SKIP_MISSING() << "tinyproxy is not installed";`.
#define ORV_SKIP_MISSING()                                                                                   \
    return ::testing::internal::AssertHelper(::orv::test::missingPeerResult(true), __FILE__, __LINE__, "") = \
               ::testing::Message() << ::orv::test::missingPeerPrefix()

// The same without returning, for one case of a table: the test goes on
// with the other cases and shows as skipped (failed under CI=true).
#define ORV_NOTE_MISSING()                                                                            \
    ::testing::internal::AssertHelper(::orv::test::missingPeerResult(false), __FILE__, __LINE__, "") = \
        ::testing::Message() << ::orv::test::missingPeerPrefix()
