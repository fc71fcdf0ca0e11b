#pragma once

#include "core/dialup/DialUpLine.h"
#include "core/worker/MessageQueue.h"
#include "core/worker/WorkerThread.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace orv::tools {

// Where a trial's worker posts: each progress step of the trial is printed
// as it is posted (on the worker's thread, so it keeps its place among the
// log lines), and every message is queued for the command to wait on.
class ProgressSink : public MessageSink {
public:
    using Text = std::function<std::string(std::intptr_t wParam, std::intptr_t lParam)>;
    ProgressSink(std::uint32_t progressMessage, Text text, std::function<void(const std::string&)> print)
        : m_progress(progressMessage), m_text(std::move(text)), m_print(std::move(print))
    {
    }
    void postMessage(std::uint32_t message, std::intptr_t wParam, std::intptr_t lParam) override
    {
        if (message == m_progress)
            m_print("Test result: " + m_text(wParam, lParam));
        queue.postMessage(message, wParam, lParam);
    }
    void print(const std::string& line) const { m_print(line); }
    MessageQueue queue;

private:
    std::uint32_t m_progress;
    Text m_text;
    std::function<void(const std::string&)> m_print;
};

// Runs a trial's worker as the dialog's Test button does: its log lines are
// printed ("log: " + line) as they are written, then the command waits for
// the end message and joins the worker. Nothing when the worker could not
// start (said as "Error: cannot start the <name> worker: ...").
std::optional<PostedMessage> runTrial(WorkerThread& worker, ProgressSink& sink, std::uint32_t endMessage,
                                      const std::string& name);

// Prints the end message (as endName), the test result and, after a
// failure, its reason and hint; returns the exit status (0 success, 1
// failure).
int reportTrialEnd(const ProgressSink& sink, const std::optional<PostedMessage>& end, const std::string& endName,
                   const std::string& reason, const std::string& hint);

// The dialog's connection step before an Internet trial, when the
// connection type is dial-up: the connection log's lines are printed as
// they come, and a line this command brought up is hung up at the end (a
// line that was up before stays up).
class TrialDialUp {
public:
    TrialDialUp(const NetSettings& net, std::function<void(const std::string&)> print);
    ~TrialDialUp();
    TrialDialUp(const TrialDialUp&) = delete;
    TrialDialUp& operator=(const TrialDialUp&) = delete;

    // False: the line is not there; the result and the reason are printed,
    // and the trial does not start. Ctrl+C ends the wait for the dial.
    bool request(DialUpCaller caller);
    // Hangs up the line this command brought up, saying so.
    void finish();

private:
    std::function<void(const std::string&)> m_print;
    std::unique_ptr<DialUpLine> m_line; // only for a dial-up connection
    bool m_requested = false;
};

} // namespace orv::tools
