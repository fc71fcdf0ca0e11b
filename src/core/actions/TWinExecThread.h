#pragma once

#include "core/worker/WorkerThread.h"

#include <atomic>
#include <cstdint>
#include <string>

#include <sys/types.h>

namespace orv {

struct AlerteSettings;
struct ProgSettings;

// Starts the user's program directly (never through a shell): the command
// must be an existing regular file executable by the user; the parameter
// text is split into arguments by the Windows command-line rules, so a text
// written for the scanner keeps its meaning. In each argument "%f" then
// becomes the alarm's newest picture (still one argument, whatever the path
// holds) and "%%" a percent sign. With WaitForEnd the worker
// blocks until the program has ended and then reports success, whatever
// the program's exit code.
class TWinExecThread : public WorkerThread {
public:
    // Show-window codes of the page's window style.
    static constexpr std::int16_t kShowNormal = 5;    // SW_SHOW
    static constexpr std::int16_t kShowMinimized = 2; // SW_SHOWMINIMIZED
    static constexpr std::int16_t kShowMaximized = 3; // SW_SHOWMAXIMIZED
    // The command line (program, a space, parameters) is cut to this length.
    static constexpr std::size_t kMaxCommandLine = 512;

    TWinExecThread(MessageSink* notifyWindow, std::string logPath);
    ~TWinExecThread() override;

    void setCommand(std::string command) { m_command = std::move(command); }
    const std::string& command() const { return m_command; }
    void setParameters(std::string parameters) { m_parameters = std::move(parameters); }
    const std::string& parameters() const { return m_parameters; }
    void setWindowStyle(std::int16_t style) { m_windowStyle = style; }
    std::int16_t windowStyle() const { return m_windowStyle; }
    void setStartFolder(std::string folder) { m_startFolder = std::move(folder); }
    const std::string& startFolder() const { return m_startFolder; }
    void setWaitForEnd(bool wait) { m_waitForEnd = wait; }
    bool waitForEnd() const { return m_waitForEnd; }
    // What "%f" stands for (empty: no picture).
    void setPicture(std::string path) { m_picture = std::move(path); }
    const std::string& picture() const { return m_picture; }

    // Why the run failed, as its log says; empty after a success (read
    // after the thread ended).
    const std::string& failure() const { return m_failure; }

    // The started program's process id while the worker waits for it, else -1.
    pid_t childPid() const { return m_childPid.load(); }

    // "Normal", "Minimized", "Maximized" of the page's list (0, 1, 2) to the
    // show-window code; any other index is normal.
    static std::int16_t windowStyleForIndex(int index);
    // The quote cleaning of the command: a double quote first and one last
    // become spaces, then surrounding blanks go.
    static std::string cleanCommand(const std::string& command);
    // Not empty, an existing regular file, executable by the user.
    static bool isValidCommand(const std::string& cleaned);
    // The folder part of a command, with its trailing "/"; the current
    // folder when the command names none.
    static std::string commandFolder(const std::string& cleaned);
    // One argument with "%f" replaced by picture and "%%" by "%"; any other
    // "%" stays.
    static std::string expandArgument(const std::string& argument, const std::string& picture);

protected:
    void execute() override;

private:
    std::string m_command;
    std::string m_parameters;
    std::int16_t m_windowStyle = kShowNormal;
    std::string m_startFolder;
    bool m_waitForEnd = true;
    std::string m_picture;
    std::string m_failure;
    std::atomic<pid_t> m_childPid{-1};
};

// The set-up of a run from the settings, shared by the dialog's Test button,
// orvctl and the scanner: IsTest, LogEnabled ("Log") and WaitForEnd ("Wait")
// from the alarm settings, the command, parameters, start folder and window
// style from the program's own; picture: what "%f" stands for.
void setUpProgramRun(TWinExecThread& worker, const ProgSettings& prog, const AlerteSettings& alerte, bool isTest,
                     const std::string& picture = {});

} // namespace orv
