// Loads the splash library the way the program does and calls it with a
// window id of 4660; exits 0 whether or not the library is there.
#include "core/platform/Splash.h"

int main()
{
    orv::SplashLibrary splash;
    splash.show(4660);
    return splash.loaded() ? 0 : 3;
}
