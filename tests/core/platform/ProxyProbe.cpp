// Discovers the system proxy the way the dialog does at its start and writes
// "source proxyServer" to the file given first. The variables named after
// -u are removed from the environment first (an empty value is not unset).
// The process then stays half a second: GIO reaches for the session bus on
// a thread of its own after the read.
#include "core/platform/SystemProxy.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    for (int i = 2; i + 1 < argc; i += 2)
        if (std::strcmp(argv[i], "-u") == 0)
            ::unsetenv(argv[i + 1]);
    const orv::SystemProxySettings s = orv::discoverSystemProxy();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::ofstream(argv[1]) << s.source << " " << s.proxyServer;
    return 0;
}
