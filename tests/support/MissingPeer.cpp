/*
 * Decides how a test reports a missing peer or tool: a fatal or non-fatal failure with an
 * explaining prefix when CI is exactly "true", otherwise a skip with an empty prefix.
 */
#include "MissingPeer.h"

#include <cstdlib>
#include <cstring>

namespace orv::test {

bool missingPeerIsFailure()
{
    // Any other value, such as "1", leaves missing peers as skips.
    const char* ci = std::getenv("CI");
    return ci && std::strcmp(ci, "true") == 0;
}

::testing::TestPartResult::Type missingPeerResult(bool fatal)
{
    if (!missingPeerIsFailure())
        return ::testing::TestPartResult::kSkip;
    return fatal ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kNonFatalFailure;
}

const char* missingPeerPrefix()
{
    return missingPeerIsFailure() ? "CI=true and a peer or tool of this test is missing (scripts/setup.sh --test "
                                    "installs it): "
                                  : "";
}

} // namespace orv::test
