// orvctl program DIR: the program-launch trial without the dialog, with the
// settings of program directory DIR.
#include "Command.h"

#include "core/actions/TSMTPThread.h"
#include "core/actions/TWinExecThread.h"
#include "core/settings/Settings.h"
#include "core/worker/MessageQueue.h"
#include "core/worker/WorkerKind.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <ostream>

namespace orv::tools {

namespace {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Exactly one argument, and not one starting with "--", so an option such as "--save" is
    // refused with exit code 2 rather than read as a folder.
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        err << "usage: orvctl program DIR\n";
        return 2;
    }
    const SettingsFileSet files = programFiles(args[0]);
    const SystemDefaults system;
    const LoadContext ctx{files, system, loadScrambleKey(files), false};
    const AllSettings all = AllSettings::load(ctx);

    std::mutex outMutex;
    // Lines come from this thread and from the activity log's observer, so each line is written
    // whole under outMutex.
    auto print = [&](const std::string& line) {
        std::lock_guard lk(outMutex);
        out << line << std::endl;
    };
    print("Program: " + all.prog.program + (all.alerte.wait ? ", waiting for its end" : ", not waiting") +
          (all.alerte.log ? ", log " + files.exeLog() : ", no log file"));

    MessageQueue queue;
    auto worker = std::make_unique<TWinExecThread>(&queue, files.exeLog());
    setUpProgramRun(*worker, all.prog, all.alerte, true);
    // "%f" in a trial: the newest picture there is.
    worker->setPicture(readLastImage(files, all.image.lastImage));
    worker->activityLog().setLineObserver([&](const std::string& line) { print("log: " + line); });
    try {
        worker->start();
    } catch (const std::exception& e) {
        print(std::string("Error: cannot start the program worker: ") + e.what());
        // Returns 1 at once, so the year-long wait on the queue below is never entered.
        return 1;
    }
    if (all.alerte.wait)
        print("Test result: Wait end of program");
    // Blocks up to a year for the first message on the queue; an empty result leaves end unset,
    // which counts as a failure below.
    const auto end = queue.take(std::chrono::hours(24 * 365));
    // Freeing the worker writes the log's closing lines.
    worker->join();
    // join comes first so the thread has finished before the worker object is destroyed.
    worker.reset();
    // Success needs a posted message that isSuccessfulEnd accepts for a program run by its message
    // and lParam; the exit code is 0 then, else 1.
    const bool ok = end && isSuccessfulEnd(WorkerKind::Program, end->message, end->lParam);
    if (end)
        print("End message: WM_PROGRAM_END wParam=" + std::to_string(end->wParam) +
              " lParam=" + std::to_string(end->lParam));
    print(ok ? "Test result: Succes" : "Test result: Not tested or Failed");
    return ok ? 0 : 1;
}

} // namespace

const Command kProgramCommand{"program", "[DIR]",
                              "start the alarm program with the settings of DIR and wait as they say", run};

} // namespace orv::tools
