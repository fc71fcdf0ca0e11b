/*
 * Runs TWinExecThread against a helper program, orv_record_args, and reads its record file line by
 * line as cwd=, arg= and fds= entries. Each test also checks the program log and the
 * WM_PROGRAM_END message. SetUp locates the helper, names its record file through ORV_RECORD_OUT
 * and clears the variables that change its behaviour. Tests that need a child that keeps running
 * set those variables through openReadyFifo before starting the worker. Workers are started
 * through a WorkerSlot with a fixed clock and test flags. run waits for the end message and
 * returns its lParam: 1 for a program that started, 0 for a refused command or a failed start.
 */
#include "core/actions/TWinExecThread.h"
#include "core/worker/MessageQueue.h"
#include "core/worker/WorkerSlot.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct FixedClock : Clock {
    std::chrono::milliseconds steady() const override { return {}; }
    LocalDateTime local() const override { return {2023, 11, 20, 7, 45, 0}; }
};
constexpr const char* kDate = "Date: 20 November 2023 07:45:00";

// One parsed record file. Fields stay empty when the recorder never ran or did not write that
// line.
struct Record {
    std::string cwd;
    std::vector<std::string> args;
    std::string fds;
};

class WinExecThreadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The recorder is built into the same folder as this test.
        const char* bin = std::getenv("ORV_BIN_DIR");
        // ORV_BIN_DIR wins; otherwise the folder of this test's own executable is found through
        // /proc/self/exe.
        const fs::path binDir = bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path();
        recorder = (binDir / "orv_record_args").string();
        ASSERT_TRUE(fs::exists(recorder));
        ::setenv("ORV_RECORD_OUT", dir.file("record.txt").c_str(), 1);
        ::unsetenv("ORV_RECORD_WAIT");
        ::unsetenv("ORV_RECORD_READY");
        ::unsetenv("ORV_RECORD_EXIT");
    }
    // Any worker still in the slot is ended first. A recorder left waiting is then killed, since
    // termination leaves the program running.
    void TearDown() override
    {
        slot.terminateAndFinish();
        // child is set only by awaitReadyPid, and tests that end the child themselves reset it to
        // -1.
        if (child > 0)
            ::kill(child, SIGKILL);
    }

    struct Options {
        std::string command;
        std::string parameters;
        std::string folder;
        bool wait = true;
        // Tests fill these fields in order with brace initialisation, so {recorder, "", "", false}
        // only turns waiting off.
        std::int16_t style = TWinExecThread::kShowNormal;
    };
    void start(const Options& o)
    {
        const auto r = slot.start(
            [&] { return std::make_unique<TWinExecThread>(&queue, dir.file("Orv_EXE.LOG").string()); },
            [&](TWinExecThread& w) {
                w.activityLog().setClock(clock);
                w.activityLog().setMonthNames(englishMonthNames());
                w.setIsTest(true);
                w.setLogEnabled(true);
                w.setCommand(o.command);
                w.setParameters(o.parameters);
                w.setStartFolder(o.folder);
                w.setWaitForEnd(o.wait);
                w.setWindowStyle(o.style);
            });
        ASSERT_EQ(r, WorkerSlot<TWinExecThread>::StartResult::Started);
    }
    // Runs to the end message and frees the worker; returns lParam.
    std::intptr_t run(const Options& o)
    {
        start(o);
        const auto m = queue.take(30s);
        EXPECT_TRUE(m.has_value());
        slot.finish();
        // -1 marks "no message within 30 s", distinct from the 0 and 1 the tests expect.
        if (!m)
            return -1;
        EXPECT_EQ(m->message, WM_PROGRAM_END);
        EXPECT_EQ(m->wParam, 1);
        return m->lParam;
    }
    Record record() const
    {
        Record r;
        if (!dir.exists("record.txt"))
            return r;
        // A line is kept by its prefix, and the first 4 characters are dropped. cwd and fds keep
        // the last such line; arg lines are collected in order.
        for (const auto& line : splitLogLines(dir.read("record.txt"))) {
            if (line.rfind("cwd=", 0) == 0)
                r.cwd = line.substr(4);
            else if (line.rfind("arg=", 0) == 0)
                r.args.push_back(line.substr(4));
            else if (line.rfind("fds=", 0) == 0)
                r.fds = line.substr(4);
        }
        return r;
    }
    std::vector<std::string> logLines() const { return splitLogLines(dir.read("Orv_EXE.LOG")); }
    // A FIFO the waiting recorder writes its pid to; returns its pid.
    pid_t awaitReadyPid(int fd)
    {
        // The recorder gets up to 20 s to write its pid. Because the descriptor was opened
        // non-blocking, this poll is where the wait happens.
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20000) != 1)
            return -1;
        // buf is zeroed and at most 31 bytes are read, so atoi sees a terminated string. The pid
        // is kept in child for TearDown.
        char buf[32] = {};
        if (::read(fd, buf, sizeof buf - 1) <= 0)
            return -1;
        child = static_cast<pid_t>(std::atoi(buf));
        return child;
    }
    int openReadyFifo()
    {
        // The variables are set in this process, so a child started later inherits them.
        const std::string path = dir.file("ready").string();
        ::mkfifo(path.c_str(), 0600);
        ::setenv("ORV_RECORD_READY", path.c_str(), 1);
        ::setenv("ORV_RECORD_WAIT", "1", 1);
        // O_NONBLOCK lets a read-only open of a FIFO return before any writer has opened it;
        // O_CLOEXEC keeps this descriptor out of the child.
        return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    // Starts a recorder that stays until it is killed; returns its pid, or
    // -1 when it did not report.
    pid_t startWaitingRecorder(const Options& o)
    {
        // The FIFO and variables must exist before start, otherwise the child could not report its
        // pid.
        const int fifo = openReadyFifo();
        EXPECT_GE(fifo, 0);
        if (fifo < 0)
            return -1;
        start(o);
        const pid_t pid = awaitReadyPid(fifo);
        ::close(fifo);
        return pid;
    }

    test::TempDir dir;
    FixedClock clock;
    MessageQueue queue;
    WorkerSlot<TWinExecThread> slot;
    std::string recorder;
    pid_t child = -1;
};

TEST_F(WinExecThreadTest, LogsEveryStepOfAWaitedRun)
{
    ::setenv("ORV_RECORD_EXIT", "3", 1); // the exit code does not make a failure
    const std::string folder = dir.path().string();
    // The helper exits with code 3, yet lParam is still 1: an exit code does not make the run a
    // failure.
    EXPECT_EQ(run({recorder, "-x", folder}), 1);
    EXPECT_EQ(logLines(),
              (std::vector<std::string>{"Logfile \"Program\"", "", kDate, "", "# EXECUTE TEST", "Command:" + recorder,
                                        "Parameter:-x", "Start folder:" + folder, "Normal", "Request start program",
                                        kDate, "Processing", "Waiting the end of process", "End of process", kDate,
                                        "End of Thread \"Program\"", kDate}));
    // canonical resolves links on both sides, so the same folder compares equal even when reached
    // through a symbolic link.
    EXPECT_EQ(fs::canonical(record().cwd), fs::canonical(folder));
}

struct ArgCase {
    const char* name;
    const char* parameters;
    std::vector<std::string> args;
};

class WinExecArgsTest : public WinExecThreadTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(WinExecArgsTest, ParametersSplitByTheWindowsRulesWithoutAShell)
{
    EXPECT_EQ(run({recorder, GetParam().parameters, dir.path().string()}), 1);
    EXPECT_EQ(record().args, GetParam().args);
}

// Worked example for BackslashesBeforeQuote: the text is a\\"b c". Two backslashes before a quote
// become one, and the quote opens a group, giving a\b c as one argument. In the last case, each
// shell character stays a plain word and nothing is expanded.
INSTANTIATE_TEST_SUITE_P(
    Cases, WinExecArgsTest,
    ::testing::Values(
        ArgCase{"None", "", {}}, ArgCase{"Blanks", "-a  -b\tc", {"-a", "-b", "c"}},
        ArgCase{"QuotedPath", "-f \"/tmp/my file.txt\"", {"-f", "/tmp/my file.txt"}},
        // The page quotes a whole text with a space: one argument, as on Windows.
        ArgCase{"PageQuoted", "\"-f /tmp/a b\"", {"-f /tmp/a b"}},
        ArgCase{"EscapedQuote", "say \\\"hi\\\"", {"say", "\"hi\""}},
        ArgCase{"BackslashesBeforeQuote", "a\\\\\"b c\"", {"a\\b c"}},
        ArgCase{"BackslashesElsewhere", "C:\\dir\\x", {"C:\\dir\\x"}},
        ArgCase{"DoubledQuoteInGroup", "\"a\"\"b\"", {"a\"b"}},
        ArgCase{"ShellCharactersStayText", "; rm -rf x $(id) `id` | cat > out &", {";", "rm", "-rf", "x", "$(id)", "`id`", "|", "cat", ">", "out", "&"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WinExecThreadTest, EmptyStartFolderMeansTheProgramsFolder)
{
    EXPECT_EQ(run({recorder, "", ""}), 1);
    // An empty start folder logs the program's folder with a trailing slash, as commandFolder
    // produces.
    const std::string folder = fs::path(recorder).parent_path().string() + "/";
    const auto lines = logLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Change to folder: " + folder), lines.end());
    EXPECT_EQ(fs::canonical(record().cwd), fs::canonical(folder));
}

TEST_F(WinExecThreadTest, QuotedCommandIsAccepted)
{
    // Quotes around the whole command are taken off before it is checked.
    EXPECT_EQ(run({"\"" + recorder + "\"", "", ""}), 1);
    EXPECT_FALSE(record().cwd.empty());
}

TEST_F(WinExecThreadTest, InvalidCommandsAreRefused)
{
    // With mode 0644 the script is not executable, so it is refused just like a missing path and a
    // folder.
    dir.write("script.sh", "#!/bin/sh\necho hi\n");
    ::chmod(dir.file("script.sh").c_str(), 0644);
    fs::create_directory(dir.file("folder"));
    const std::string cases[] = {"", "   ", "\"\"", dir.file("missing").string(), dir.file("script.sh").string(),
                                 dir.file("folder").string()};
    for (const auto& command : cases) {
        // Removing the log each round means the last lines come from this run only.
        fs::remove(dir.file("Orv_EXE.LOG"));
        EXPECT_EQ(run({command, "", ""}), 0) << command;
        const auto lines = logLines();
        ASSERT_GE(lines.size(), 4u);
        // Counting from the end: the refusal, then the thread's end line, then a date.
        EXPECT_EQ(lines[lines.size() - 3], "Command: undefined or not valid !") << command;
        EXPECT_EQ(lines[lines.size() - 2], "End of Thread \"Program\"");
    }
    EXPECT_FALSE(dir.exists("record.txt"));
}

TEST_F(WinExecThreadTest, AnExecutableScriptIsStartedDirectly)
{
    // Any executable file is a program on Linux; it still runs without a
    // shell of ours in between (its own "#!" line decides).
    dir.write("run.sh", "#!/bin/sh\nexec \"$0.real\" \"$@\"\n");
    ::chmod(dir.file("run.sh").c_str(), 0755);
    // The script re-executes the copy named run.sh.real with its own arguments. The record
    // therefore shows what the script received, with "a b" arriving as one argument.
    fs::copy_file(recorder, dir.file("run.sh.real"));
    EXPECT_EQ(run({dir.file("run.sh").string(), "\"a b\"", ""}), 1);
    EXPECT_EQ(record().args, (std::vector<std::string>{"a b"}));
}

TEST_F(WinExecThreadTest, WindowStyleIsLoggedByName)
{
    // Each row gives a page index, the code it maps to and the name logged. Indexes outside 0 to
    // 2, such as 7 and -1, give the same code as index 0.
    const std::tuple<int, std::int16_t, const char*> rows[] = {
        {0, 5, "Normal"}, {1, 2, "Window minimized"}, {2, 3, "Window maximized"}, {7, 5, "Normal"}, {-1, 5, "Normal"}};
    for (const auto& [index, code, line] : rows) {
        EXPECT_EQ(TWinExecThread::windowStyleForIndex(index), code);
        fs::remove(dir.file("Orv_EXE.LOG"));
        run({recorder, "", "", false, code});
        // The style is log line index 8, after five header lines and the command, parameter and
        // folder lines.
        EXPECT_EQ(logLines()[8], line);
    }
}

TEST_F(WinExecThreadTest, WaitsForTheProgramToEnd)
{
    const pid_t pid = startWaitingRecorder({recorder, "", ""});
    ASSERT_GT(pid, 0);
    // Still running: no end message, and the slot stays taken (the close
    // query keeps refusing).
    EXPECT_FALSE(queue.take(200ms));
    // No message within 200 ms while the child is known to run shows that the worker is still
    // waiting.
    EXPECT_TRUE(slot.busy());
    EXPECT_EQ(slot.worker()->childPid(), pid);

    ::kill(pid, SIGTERM);
    // A program ended by a signal still gives lParam 1.
    EXPECT_EQ(queue.take(20s), (PostedMessage{WM_PROGRAM_END, 1, 1}));
    slot.finish();
    // The child has ended and was waited for, so TearDown must not kill that pid.
    child = -1;
    const auto lines = logLines();
    EXPECT_EQ(lines[lines.size() - 5], "Waiting the end of process");
    EXPECT_EQ(lines[lines.size() - 4], "End of process");
}

TEST_F(WinExecThreadTest, WithoutWaitTheResultComesAtOnceAndTheProgramIsReaped)
{
    const pid_t pid = startWaitingRecorder({recorder, "", "", false});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(queue.take(20s), (PostedMessage{WM_PROGRAM_END, 1, 1}));
    slot.finish();
    // kill with signal 0 sends nothing; it only tests that the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "the program runs on";

    ::kill(pid, SIGTERM);
    child = -1;
    // No zombie is left once it has ended.
    const auto proc = fs::path("/proc") / std::to_string(pid);
    // Polls for up to 5 s (500 × 10 ms). A /proc entry only disappears once the ended child has
    // been reaped.
    for (int i = 0; i < 500 && fs::exists(proc); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(fs::exists(proc));
}

TEST_F(WinExecThreadTest, AMissingStartFolderIsAProcessError)
{
    // A start folder that does not exist fails after Processing is logged, and lParam is 0.
    EXPECT_EQ(run({recorder, "", dir.file("nowhere").string()}), 0);
    const auto lines = logLines();
    EXPECT_EQ(lines[lines.size() - 3], "Process Error");
    EXPECT_EQ(lines[lines.size() - 4], "Processing");
}

TEST_F(WinExecThreadTest, TheProgramGetsNoDescriptorOfOurs)
{
    // The descriptor is inheritable, and a value of at least 3 places it beyond the standard
    // streams; the recorder must still see only 0, 1 and 2.
    const int leak = ::open(dir.file("Orv_EXE.LOG").c_str(), O_WRONLY | O_CREAT, 0600); // no O_CLOEXEC
    ASSERT_GE(leak, 3);
    EXPECT_EQ(run({recorder, "", ""}), 1);
    ::close(leak);
    EXPECT_EQ(record().fds, "0,1,2");
}

TEST_F(WinExecThreadTest, TheCommandLineIsCutAt512Characters)
{
    const std::string longArg(600, 'a');
    EXPECT_EQ(run({recorder, longArg, ""}), 1);
    ASSERT_EQ(record().args.size(), 1u);
    // The command, a space and the parameters are cut to 512 characters in all. A 40-character
    // command path would leave 512 - 40 - 1 = 471 of the 600 characters.
    EXPECT_EQ(record().args[0].size(), 512 - recorder.size() - 1);
}

TEST_F(WinExecThreadTest, TerminationEndsTheWaitAndLeavesTheProgramRunning)
{
    const pid_t pid = startWaitingRecorder({recorder, "", ""});
    ASSERT_GT(pid, 0);
    // Termination ends the worker with no end message, while the program it waited for keeps
    // running; TearDown then kills it through child.
    slot.terminateAndFinish();
    EXPECT_FALSE(queue.take(0ms));
    EXPECT_EQ(::kill(pid, 0), 0);
}

TEST(WinExecCommand, QuoteCleaning)
{
    // Leading and trailing blanks are trimmed. A lone quote gives empty text, and a quote inside
    // the path stays.
    const std::pair<const char*, const char*> rows[] = {
        {"\"/usr/bin/x\"", "/usr/bin/x"}, {"  /usr/bin/x  ", "/usr/bin/x"}, {"\"/a b/x\"", "/a b/x"},
        // Quotes are taken off before the blanks: outer blanks keep them.
        {" \"/a b/x\" ", "\"/a b/x\""},
        {"\"", ""}, {"", ""}, {"/x\"y", "/x\"y"}};
    for (const auto& [in, out] : rows)
        EXPECT_EQ(TWinExecThread::cleanCommand(in), out) << in;
    // The folder keeps its trailing slash.
    EXPECT_EQ(TWinExecThread::commandFolder("/opt/app/run"), "/opt/app/");
}

} // namespace
} // namespace orv
