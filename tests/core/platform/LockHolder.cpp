// Takes the single-instance lock in DIR, says on stdout whether it got it
// ("held" or "busy"), then keeps it until stdin closes or it is killed.
#include "core/platform/SingleInstance.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    orv::SingleInstance instance("i-Orvalis", argv[1]);
    std::printf("%s\n", instance.anotherRunning() ? "busy" : "held");
    std::fflush(stdout);
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}
