#include "WorkerRun.h"

#include <atomic>
#include <mutex>

namespace orv::test {

bool WorkerRun::logHas(const std::string& fragment) const
{
    for (const auto& line : log)
        if (line.find(fragment) != std::string::npos)
            return true;
    return false;
}

::testing::AssertionResult WorkerRun::logInOrder(const std::vector<std::string>& prefixes) const
{
    std::size_t at = 0;
    for (const auto& prefix : prefixes) {
        while (at < log.size() && log[at].rfind(prefix, 0) != 0)
            ++at;
        if (at == log.size()) {
            std::string all;
            for (const auto& l : log)
                all += l + "\n";
            return ::testing::AssertionFailure() << "no \"" << prefix << "\" in order in the log:\n" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::intptr_t> WorkerRun::steps() const
{
    std::vector<std::intptr_t> s;
    for (const auto& m : progress)
        s.push_back(m.wParam);
    return s;
}

WorkerRun runWorker(WorkerThread& worker, MessageQueue& queue, std::uint32_t endMessage, const std::string& stopAfter)
{
    using namespace std::chrono;
    WorkerRun result;
    std::mutex linesMutex;
    std::atomic<bool> stopSeen{false};
    worker.activityLog().setLineObserver([&](const std::string& line) {
        std::lock_guard lk(linesMutex);
        result.log.push_back(line);
        if (!stopAfter.empty() && line.rfind(stopAfter, 0) == 0)
            stopSeen = true;
    });
    worker.start();
    std::optional<steady_clock::time_point> stopAt;
    const auto deadline = steady_clock::now() + seconds(60);
    while (steady_clock::now() < deadline) {
        if (stopSeen && !stopAt) {
            stopAt = steady_clock::now();
            worker.requestTerminate();
        }
        if (auto m = queue.take(milliseconds(20))) {
            if (m->message != endMessage) {
                result.progress.push_back(*m);
                continue;
            }
            result.end = *m;
            break;
        }
        if (worker.ended())
            break;
    }
    worker.join();
    if (stopAt)
        result.stopDelay = duration_cast<milliseconds>(steady_clock::now() - *stopAt);
    while (auto m = queue.take(milliseconds(0))) {
        if (m->message == endMessage)
            result.end = *m;
        else
            result.progress.push_back(*m);
    }
    // The observer points into this frame.
    worker.activityLog().setLineObserver(nullptr);
    return result;
}

} // namespace orv::test
