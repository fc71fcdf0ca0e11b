/*
 * Builds child environments and runs the built orvctl, capturing stdout, stderr and the exit code
 * apart, plus an assertion that texts appear in order in an output.
 */
#include "ToolRun.h"

#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orv::test {

std::vector<std::string> environmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    for (const auto& entry : extra) {
        // The prefix keeps the '=', so "PATH=/x" replaces an inherited PATH but keeps PATHEXT.
        const auto name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
        env.push_back(entry);
    }
    return env;
}

ToolRun runOrvctl(const std::vector<std::string>& args, const std::vector<std::string>& environment)
{
    const char* bin = std::getenv("ORV_BIN_DIR");
    // A non-empty ORV_BIN_DIR overrides the directory compiled in as ORV_BUILT_BIN_DIR.
    std::string program = std::string((bin && *bin) ? bin : ORV_BUILT_BIN_DIR) + "/orvctl";
    std::vector<std::string> argStrings = args;
    std::vector<std::string> envStrings = environmentWith(environment);
    std::vector<char*> argv{program.data()}, envp;
    for (auto& a : argStrings)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int out[2], err[2];
    // Close-on-exec keeps all but the dup2'd ends out of orvctl; the parent closes its write ends
    // so reads reach end of file once orvctl exits.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    ToolRun run;
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = 2;
    // Drains both pipes together, so orvctl cannot stall on a full stderr pipe; the loop also ends
    // after 30 s without activity or on a poll error.
    while (open > 0 && ::poll(fds, 2, 30000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[4096];
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0)
            ::close(f.fd);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal gives -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

::testing::AssertionResult inOrder(const std::string& output, const std::vector<std::string>& texts)
{
    std::size_t at = 0;
    for (const auto& text : texts) {
        // Each search starts just after the previous match, so {"a","c"} passes on "abc",
        // {"c","a"} fails, and matches cannot overlap.
        const std::size_t found = output.find(text, at);
        if (found == std::string::npos)
            return ::testing::AssertionFailure() << "\"" << text << "\" missing or out of order in:\n" << output;
        at = found + text.size();
    }
    return ::testing::AssertionSuccess();
}

} // namespace orv::test
