#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv {

// The size rule of an activity log: while the file is above sizeLimit bytes
// and more than lineThreshold lines remain, the linesPerStep oldest lines go.
struct LogSizeLimits {
    std::size_t sizeLimit;
    std::size_t lineThreshold;
    std::size_t linesPerStep;
};

// The dial-up log follows the same rule as most activity logs.
inline constexpr LogSizeLimits kDialUpLogLimits{32768, 55, 51};

// What an activity log of one action looks like.
struct ActivityLogFormat {
    const char* title;   // first line of a new file
    const char* closing; // written when the worker is freed
    LogSizeLimits limits;
    bool separator;      // a line of 50 minus signs before each run's date
    // The log file is loaded and saved under the worker's Lock (all kinds but
    // e-mail, whose Lock guards its client only).
    bool fileUnderLock;
};

enum class WorkerKind { Sound, Program, Email, Ftp, Fax };
inline constexpr std::size_t kWorkerKindCount = 5;

struct WorkerKindInfo {
    WorkerKind kind;
    const char* actionName;  // as the start-failure box names it
    std::uint32_t endMessage;
    ActivityLogFormat log;
};

const WorkerKindInfo& workerKindInfo(WorkerKind kind);

// "Error create thread\r\"Sound Alarm\" !" and its siblings: the warning the
// dialog shows when a worker of that kind cannot be started.
std::string createThreadErrorText(WorkerKind kind);

// A run's verdict from a message its owner received: a success only when it
// is the kind's own end message with lParam 1. Progress messages and other
// kinds' ends are no verdict on this run.
bool isSuccessfulEnd(WorkerKind kind, std::uint32_t message, std::intptr_t lParam);

} // namespace orv
