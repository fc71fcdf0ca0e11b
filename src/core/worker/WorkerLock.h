#pragma once

#include <mutex>

namespace orv {

// The dialog's lock of one action kind, handed to its worker. Recursive like
// the critical section it stands for: a worker that holds it around a long
// step may still save its log under it.
using WorkerLock = std::recursive_mutex;

} // namespace orv
