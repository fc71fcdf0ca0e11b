/*
 * Runs a trial's worker from the command line and reports how it ended, and brings a dial-up line
 * up and back down around an Internet trial. runTrial forwards the worker's log lines to the sink,
 * starts the worker, and waits on the sink's queue until the end message arrives or an interrupt
 * comes; after a successful start it always joins the worker. reportTrialEnd turns that message
 * into printed lines and an exit status. TrialDialUp holds a DialUpLine only for a dial-up
 * connection, and its request arms the hang-up that finish (also run by the destructor) performs.
 */
#include "TrialRun.h"

#include "Interrupt.h"

#include "core/settings/Settings.h"

#include <chrono>
#include <exception>
#include <utility>

namespace orv::tools {

std::optional<PostedMessage> runTrial(WorkerThread& worker, ProgressSink& sink, std::uint32_t endMessage,
                                      const std::string& name)
{
    // The observer keeps a reference to sink, so sink must outlive any logging the worker does.
    worker.activityLog().setLineObserver([&sink](const std::string& line) { sink.print("log: " + line); });
    try {
        worker.start();
    } catch (const std::exception& e) {
        sink.print("Error: cannot start the " + name + " worker: " + e.what());
        // The worker did not start, so it is neither waited for nor joined; passing the empty
        // result to reportTrialEnd reports a failure.
        return std::nullopt;
    }
    // Ctrl+C ends the trial as closing the dialog does: the worker is
    // terminated (it posts no end message then) and the report follows.
    constexpr std::uint32_t kInterrupted = 0;
    std::optional<PostedMessage> end;
    {
        // The handler posts message 0 so that the blocking take below wakes up even when the
        // terminated worker posts nothing more.
        const StopOnInterrupt interrupt([&] {
            sink.print("Stop (interrupted)");
            worker.requestTerminate();
            sink.queue.postMessage(kInterrupted, 0, 0);
        });
        // The loop also ends when take yields no message within its 24-hour wait, and end then
        // stays empty.
        while (auto m = sink.queue.take(std::chrono::hours(24))) {
            if (m->message == endMessage) {
                end = m;
                break;
            }
            // A message 0 posted by the worker itself does not end the wait; only the interrupt
            // flag makes it do so.
            if (m->message == kInterrupted && interrupt.interrupted())
                break;
        }
    }
    worker.join();
    return end;
}

int reportTrialEnd(const ProgressSink& sink, const std::optional<PostedMessage>& end, const std::string& endName,
                   const std::string& reason, const std::string& hint)
{
    // Success needs the end message with lParam 1; a missing message, or lParam 0 or 2, gives exit
    // status 1.
    const bool ok = end && end->lParam == 1;
    if (end)
        sink.print("End message: " + endName + " wParam=" + std::to_string(end->wParam) +
                   " lParam=" + std::to_string(end->lParam));
    sink.print(ok ? "Test result: Succes" : "Test result: Not tested or Failed");
    if (!ok && !reason.empty()) {
        sink.print("Reason: " + reason);
        if (!hint.empty())
            sink.print("Hint: " + hint);
    }
    return ok ? 0 : 1;
}

TrialDialUp::TrialDialUp(const NetSettings& net, std::function<void(const std::string&)> print)
    : m_print(std::move(print))
{
    const DialUpLine::Settings settings = DialUpLine::settingsOf(net);
    // Without dial-up, m_line stays null: request returns true and finish does nothing.
    if (!settings.dialUp)
        return;
    m_line = std::make_unique<DialUpLine>(std::make_unique<TRas>(), systemClock(),
                                          [this](const std::string& line, DialUpLine::LineKind) { m_print(line); });
    m_line->setSettings(settings);
}

TrialDialUp::~TrialDialUp() { finish(); }

bool TrialDialUp::request(DialUpCaller caller)
{
    if (!m_line)
        return true;
    // This is set before dialling, so finish still hangs up a dial that failed or was interrupted.
    m_requested = true;
    std::string reason;
    bool ok = false;
    {
        // Stopping the line is what ends the blocking request on Ctrl+C.
        const StopOnInterrupt interrupt([this] { m_line->stop(); });
        ok = m_line->request(caller, reason);
    }
    if (!ok) {
        m_print("Test result: RAS Fail");
        m_print("Reason: " + reason);
    }
    return ok;
}

void TrialDialUp::finish()
{
    // std::exchange clears the flag, so an explicit finish followed by the destructor hangs up
    // only once.
    if (!m_line || !std::exchange(m_requested, false))
        return;
    // A line of ours that went down meanwhile has said so by now.
    m_line->dispatchEvents();
    if (m_line->connectedByUs() || m_line->dialOfOursUnderWay()) {
        m_print("Hang-up of " + m_line->entry() + ": brought up for this command");
        m_line->hangUpOurs();
    } else if (m_line->lineUp()) {
        m_print("The line stays up: " + m_line->entry() + " was up before this command");
    }
}

} // namespace orv::tools
