// Compiled into every test binary: sets the environment the tests rely on
// before main() runs, so a test behaves the same under ctest and when run
// by hand, and never touches the session of the user running it.
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kEnvironment[] = {
#include ORV_TEST_ENV_FILE
    nullptr,
};

struct TestEnvironment {
    TestEnvironment()
    {
        for (const char* const* e = kEnvironment; *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (!eq)
                continue;
            // "?NAME=value" only sets a variable that is not set yet.
            const bool soft = (*e)[0] == '?';
            const std::string name(*e + (soft ? 1 : 0), eq);
            setenv(name.c_str(), eq + 1, soft ? 0 : 1);
        }
    }
} g_testEnvironment;

} // namespace
