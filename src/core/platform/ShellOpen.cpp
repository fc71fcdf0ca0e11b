/*
 * Opens a file the way a desktop shell would and reports failures with shell-style error codes.
 * ShellOpener::open checks the file and folder with stat and access. It then either runs an
 * executable regular file directly with SplitCommandLine's arguments, or hands the absolute path
 * to m_opener searched on PATH, both through spawnProcess. ShellOpenError carries the code and a
 * text built from ShellErrorText.
 */
#include "ShellOpen.h"

#include "CommandLine.h"
#include "Spawn.h"

#include <cerrno>
#include <filesystem>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orv {

namespace {

// Every input is cut to this many bytes before it is checked.
constexpr std::size_t kMaxText = 260;

std::string cut(const std::string& s) { return s.size() > kMaxText ? s.substr(0, kMaxText) : s; }

std::string parentOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // "a" has the parent "." and "/a" has the parent "/".
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::string ShellErrorText(int code)
{
    switch (code) {
    case 0: return "Insufficient memory";
    case 2: return "File not found";
    case 3: return "Path not found";
    case 5: return "Forbiden access";
    case 8: return "Insufficient memory to complete operation";
    case 11: return "Exe file unavailable";
    case 26: return "Sharing violation ";
    case 27: return "Extension file not available or incomplete";
    case 28: return "DDE link fail, timeout";
    case 29: return "DDE link fail";
    case 30: return "DDE link in use";
    case 31: return "No application associated with this extension";
    case 32: return "DLL file not found";
    default: return "Unknow error";
    }
}

ShellOpenError::ShellOpenError(int code, const std::string& file)
    : std::runtime_error("Error" + std::to_string(code) + " on open request" + "\r" + file + "\r\r" +
                         ShellErrorText(code)),
      m_code(code)
{
}

void ShellOpener::open(const std::string& fileIn, const std::string& paramsIn, const std::string& folderIn) const
{
    const std::string file = cut(fileIn);
    const std::string params = cut(paramsIn);
    const std::string folder = cut(folderIn);

    struct stat st{};
    if (file.empty() || ::stat(file.c_str(), &st) != 0) {
        const int statError = file.empty() ? ENOENT : errno;
        struct stat dir{};
        const bool parentExists = ::stat(parentOf(file).c_str(), &dir) == 0 && S_ISDIR(dir.st_mode);
        // Denied access gives 5. A missing file in an existing folder, or an empty name, gives 2.
        // A missing folder gives 3.
        throw ShellOpenError(statError == EACCES ? 5 : (parentExists || file.empty() ? 2 : 3), file);
    }
    if (!folder.empty()) {
        struct stat dir{};
        if (::stat(folder.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
            throw ShellOpenError(3, file);
    }
    // A folder needs no read permission here, since it goes to the opener.
    if (::access(file.c_str(), R_OK) != 0 && !S_ISDIR(st.st_mode))
        throw ShellOpenError(5, file);

    // Absolute, so that the child's working folder does not change which file
    // is meant and a name starting with "-" never reads as an option.
    std::error_code ec;
    std::string target = std::filesystem::absolute(file, ec).string();
    if (ec || target.empty())
        target = file;

    SpawnRequest request;
    request.workingDir = folder;
    // params are used only for a program run directly; the opener gets the target alone.
    if (S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0) {
        request.argv.push_back(target);
        for (auto& a : SplitCommandLine(params))
            request.argv.push_back(std::move(a));
    } else {
        request.argv = {m_opener, target};
        request.searchPath = true;
    }
    const SpawnResult spawned = spawnProcess(request);
    if (!spawned.ok())
        throw ShellOpenError(request.searchPath ? 31 : (spawned.error == EACCES ? 5 : 11), file);

    // A handler that fails does so at once; one that keeps running is
    // working. Wait briefly for the first, then leave the rest to a reaper.
    const auto status = waitForExit(spawned.pid, m_waitMs);
    if (!status) {
        // Still running after m_waitMs: the detached thread waits on it with -1, so the child is
        // reaped when it ends.
        std::thread([pid = spawned.pid] { waitForExit(pid, -1); }).detach();
        return;
    }
    // The exit status of a directly run program is ignored; only a nonzero status from the opener
    // becomes an error.
    if (request.searchPath && *status != 0) {
        // xdg-open: 2 file missing, 3 no tool, 4 the action failed.
        throw ShellOpenError(*status == 2 ? 2 : 31, file);
    }
}

void ShellOpen(const std::string& file, const std::string& params, const std::string& folder)
{
    ShellOpener().open(file, params, folder);
}

} // namespace orv
