// orv_record_args: a stand-in for the user's alarm program in tests.
// Records its working directory, its arguments and its open descriptors,
// then exits or waits, as its environment says:
//   ORV_RECORD_OUT    file to write the record to (required)
//   ORV_RECORD_EXIT   exit code (default 0)
//   ORV_RECORD_WAIT   "1": wait for SIGTERM or SIGUSR1 before exiting
//   ORV_RECORD_READY  a FIFO to write our pid to once the record is written
// Record lines: "cwd=<dir>", "argc=<n>", "arg=<bytes>" per argument (after
// argv[0]; a line break written as "\\n"), "fds=<list>".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string escaped(const char* s)
{
    std::string out;
    for (; *s; ++s) {
        if (*s == '\n')
            out += "\\n";
        else
            out += *s;
    }
    return out;
}

std::string openDescriptors()
{
    std::string list;
    DIR* d = ::opendir("/proc/self/fd");
    if (!d)
        return "?";
    const int own = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        if (std::atoi(e->d_name) == own)
            continue;
        list += (list.empty() ? "" : ",") + std::string(e->d_name);
    }
    ::closedir(d);
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    // Before anything else, so a signal sent right after the ready note
    // is never lost.
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGTERM);
    sigaddset(&wanted, SIGUSR1);
    const char* wait = std::getenv("ORV_RECORD_WAIT");
    const bool waiting = wait && std::string(wait) == "1";
    if (waiting)
        sigprocmask(SIG_BLOCK, &wanted, nullptr);

    const std::string fds = openDescriptors();
    const char* out = std::getenv("ORV_RECORD_OUT");
    if (!out)
        return 100;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd))
        return 101;
    std::string record = "cwd=" + std::string(cwd) + "\nargc=" + std::to_string(argc - 1) + "\n";
    for (int i = 1; i < argc; ++i)
        record += "arg=" + escaped(argv[i]) + "\n";
    record += "fds=" + fds + "\n";
    const std::string tmp = std::string(out) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return 102;
    std::fwrite(record.data(), 1, record.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), out);

    if (const char* ready = std::getenv("ORV_RECORD_READY")) {
        const int fd = ::open(ready, O_WRONLY);
        if (fd >= 0) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            [[maybe_unused]] auto n = ::write(fd, pid.data(), pid.size());
            ::close(fd);
        }
    }
    if (waiting) {
        int sig = 0;
        sigwait(&wanted, &sig);
    }
    const char* code = std::getenv("ORV_RECORD_EXIT");
    return code ? std::atoi(code) : 0;
}
