// A stand-in for the optional splash library: records the window id it was
// called with in the file named by ORV_SPLASH_RECORD.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" void ShowSplash(std::uintptr_t window)
{
    if (const char* path = std::getenv("ORV_SPLASH_RECORD")) {
        if (std::FILE* f = std::fopen(path, "a")) {
            std::fprintf(f, "%ju\n", static_cast<std::uintmax_t>(window));
            std::fclose(f);
        }
    }
}
