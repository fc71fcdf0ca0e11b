#pragma once

// Runs a trial's worker to its end the way the dialog does and keeps what
// the run produced: every log line (written or not), every message posted.

#include "core/worker/MessageQueue.h"
#include "core/worker/WorkerThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

struct WorkerRun {
    std::vector<std::string> log;
    std::vector<PostedMessage> progress; // every message but the end
    std::optional<PostedMessage> end;
    // From the stop request (stopAfter) to the end of the worker's thread.
    std::optional<std::chrono::milliseconds> stopDelay;

    bool logHas(const std::string& fragment) const;
    // The lines begin with these prefixes in this order (others may come
    // between).
    ::testing::AssertionResult logInOrder(const std::vector<std::string>& prefixes) const;
    // The wParam of every progress message, in order.
    std::vector<std::intptr_t> steps() const;
};

// Starts worker, whose messages go to queue, and waits (60 s at most) for
// its end message or the end of its thread, then joins it. When stopAfter
// is set, the worker is asked to end (as the dialog's close does) once a
// log line begins with it.
WorkerRun runWorker(WorkerThread& worker, MessageQueue& queue, std::uint32_t endMessage,
                    const std::string& stopAfter = {});

} // namespace orv::test
