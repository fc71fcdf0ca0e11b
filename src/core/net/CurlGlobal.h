#pragma once

namespace orv {

// libcurl's process-wide set-up, done once before the first handle (any
// thread may call it; later calls return at once). It is never undone: the
// library stays usable until the process ends. Throws std::runtime_error
// when libcurl cannot initialise.
void initCurlOnce();

} // namespace orv
