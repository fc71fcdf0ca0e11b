#include "TWinExecThread.h"

#include "core/platform/CommandLine.h"
#include "core/platform/Spawn.h"
#include "core/settings/Settings.h"

#include <cstring>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace orv {

namespace {

bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

std::string absoluteOf(const std::string& path)
{
    std::error_code ec;
    const auto abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.string();
}

} // namespace

TWinExecThread::TWinExecThread(MessageSink* notifyWindow, std::string logPath)
    : WorkerThread(notifyWindow, WorkerKind::Program, std::move(logPath))
{
    // The started program inherits the scheduling class of the thread that
    // starts it, and an unprivileged process can never leave the idle class
    // again: the alarm program must not run starved. This worker only ever
    // sleeps in a wait, so its own class does not matter.
    setPriority(ThreadPriority::Normal);
}

TWinExecThread::~TWinExecThread()
{
    terminateAndJoin();
}

std::int16_t TWinExecThread::windowStyleForIndex(int index)
{
    switch (index) {
    case 1: return kShowMinimized;
    case 2: return kShowMaximized;
    default: return kShowNormal;
    }
}

std::string TWinExecThread::cleanCommand(const std::string& command)
{
    std::string s = command;
    if (!s.empty() && s.front() == '"')
        s.front() = ' ';
    if (!s.empty() && s.back() == '"')
        s.back() = ' ';
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

bool TWinExecThread::isValidCommand(const std::string& cleaned)
{
    if (cleaned.empty())
        return false;
    struct stat st{};
    if (::stat(cleaned.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    return ::access(cleaned.c_str(), X_OK) == 0;
}

std::string TWinExecThread::commandFolder(const std::string& cleaned)
{
    const auto slash = cleaned.rfind('/');
    if (slash != std::string::npos)
        return cleaned.substr(0, slash + 1);
    std::error_code ec;
    std::string cwd = std::filesystem::current_path(ec).string();
    if (ec)
        return "./";
    return cwd.back() == '/' ? cwd : cwd + "/";
}

std::string TWinExecThread::expandArgument(const std::string& argument, const std::string& picture)
{
    std::string out;
    out.reserve(argument.size());
    for (std::size_t i = 0; i < argument.size(); ++i) {
        if (argument[i] == '%' && i + 1 < argument.size()) {
            if (argument[i + 1] == 'f') {
                out += picture;
                ++i;
                continue;
            }
            if (argument[i + 1] == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += argument[i];
    }
    return out;
}

void TWinExecThread::execute()
{
    openActivityLog();
    if (isTest())
        writeLogLine("# EXECUTE TEST");
    writeLogLine("Command:" + m_command);
    writeLogLine("Parameter:" + m_parameters);
    writeLogLine("Start folder:" + m_startFolder);
    // No desktop on Linux takes an initial window state from the program
    // that starts another one; the style is logged and goes no further.
    writeLogLine(m_windowStyle == kShowMinimized   ? "Window minimized"
                 : m_windowStyle == kShowMaximized ? "Window maximized"
                                                   : "Normal");

    const std::string command = cleanCommand(m_command);
    if (!isValidCommand(command)) {
        m_failure = "Command: undefined or not valid !";
        writeLogLine(m_failure);
        postEnd(false);
        return;
    }
    if (m_startFolder.empty()) {
        m_startFolder = commandFolder(command);
        writeLogLine("Change to folder: " + m_startFolder);
    }

    // The cut of the command-line buffer falls on the parameters only: a
    // shortened program path would name another file.
    const std::string line = leftChars(command + " " + m_parameters, kMaxCommandLine);
    const std::string parameters = line.size() > command.size() + 1 ? line.substr(command.size() + 1) : "";

    writeLogLine("Request start program");
    writeLogLine(dateLine());

    SpawnRequest request;
    // Absolute: the child changes to its start folder before the program is
    // looked up.
    request.argv.push_back(absoluteOf(command));
    // Expanded after the split: a picture path with spaces or quotes stays
    // one argument, and no shell ever sees it.
    for (const auto& arg : SplitCommandLine(parameters))
        request.argv.push_back(expandArgument(arg, m_picture));
    request.workingDir = m_startFolder;
    const SpawnResult spawned = spawnProcess(request);

    if (spawned.ok() && m_waitForEnd)
        m_childPid.store(spawned.pid);
    writeLogLine("Processing");
    if (!spawned.ok()) {
        writeLogLine("Process Error");
        m_failure = "Process Error" + (spawned.error ? ": " + std::string(std::strerror(spawned.error)) : std::string());
        postEnd(false);
        return;
    }
    if (!m_waitForEnd) {
        reapInBackground(spawned.pid);
        postEnd(true);
        return;
    }

    writeLogLine("Waiting the end of process");
    const auto status = waitForExit(spawned.pid, -1, stopFd());
    m_childPid.store(-1);
    if (!status) {
        // Asked to terminate: the program keeps running on its own.
        reapInBackground(spawned.pid);
        return;
    }
    postEndAlways(true);
    writeLogLine("End of process");
    writeLogLine(dateLine());
}

void setUpProgramRun(TWinExecThread& worker, const ProgSettings& prog, const AlerteSettings& alerte, bool isTest,
                     const std::string& picture)
{
    worker.setIsTest(isTest);
    worker.setLogEnabled(alerte.log);
    worker.setCommand(prog.program);
    worker.setParameters(prog.parameter);
    worker.setStartFolder(prog.start);
    worker.setWindowStyle(TWinExecThread::windowStyleForIndex(prog.window));
    worker.setWaitForEnd(alerte.wait);
    worker.setPicture(picture);
}

} // namespace orv
