/*
 * Loads the optional splash library once, on construction, and passes the window id to its
 * ShowSplash function when both are found.
 */
#include "Splash.h"

#include <dlfcn.h>

namespace orv {

SplashLibrary::SplashLibrary() : m_handle(::dlopen("libsplash32.so", RTLD_NOW | RTLD_LOCAL)) {}

SplashLibrary::~SplashLibrary()
{
    if (m_handle)
        ::dlclose(m_handle);
}

void SplashLibrary::show(std::uintptr_t windowId)
{
    if (!m_handle)
        return;
    using ShowSplashFn = void (*)(std::uintptr_t);
    if (auto fn = reinterpret_cast<ShowSplashFn>(::dlsym(m_handle, "ShowSplash")))
        fn(windowId);
}

} // namespace orv
