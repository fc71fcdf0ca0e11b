#pragma once

#include <cstdint>

namespace orv {

// The optional splash library ("libsplash32.so", function "ShowSplash"):
// loaded by name through the normal library search, called once with the
// application window's id, unloaded when this object goes. A missing
// library or function is skipped silently.
class SplashLibrary {
public:
    SplashLibrary();
    ~SplashLibrary();
    SplashLibrary(const SplashLibrary&) = delete;
    SplashLibrary& operator=(const SplashLibrary&) = delete;

    bool loaded() const { return m_handle != nullptr; }
    void show(std::uintptr_t windowId);

private:
    void* m_handle = nullptr;
};

} // namespace orv
