// orvctl sound DIR [--loop-seconds N]: the alarm-sound trial without the
// dialog, with the settings of program directory DIR.
#include "Command.h"

#include "core/actions/TSoundThread.h"
#include "core/settings/Settings.h"
#include "core/worker/MessageQueue.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <thread>

#include <pthread.h>

namespace orv::tools {

namespace {

// Used when --loop-seconds is absent; it bounds only a looping sound.
constexpr int kDefaultLoopSeconds = 10;

// Accepts only a whole decimal number from 0 to 86400 (24 hours): "15" gives 15, while "", "15s"
// (end left at 's'), "-1" and "90000" return false and leave seconds unchanged.
bool parseSeconds(const std::string& text, int& seconds)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < 0 || v > 24 * 3600)
        return false;
    seconds = static_cast<int>(v);
    return true;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::string dir;
    int loopSeconds = kDefaultLoopSeconds;
    bool bad = false;
    // An option consumes its value only when parseSeconds accepts it; the first other word not
    // starting with "--" is DIR, and anything else, such as a second folder, "--loop-seconds x" or
    // a trailing "--loop-seconds", stops the loop as a usage error. A repeated valid option keeps
    // the last value.
    for (std::size_t i = 0; i < args.size() && !bad; ++i) {
        if (args[i] == "--loop-seconds" && i + 1 < args.size() && parseSeconds(args[i + 1], loopSeconds))
            ++i;
        else if (dir.empty() && args[i].rfind("--", 0) != 0)
            dir = args[i];
        else
            bad = true;
    }
    if (bad || dir.empty()) {
        err << "usage: orvctl sound DIR [--loop-seconds N]\n";
        return 2;
    }

    const SettingsFileSet files = programFiles(dir);
    const SystemDefaults system;
    const LoadContext ctx{files, system, loadScrambleKey(files), false};
    const AllSettings all = AllSettings::load(ctx);
    const AlerteSettings& alerte = all.alerte;

    // Every thread started from here on inherits the block, so the signals
    // reach the sigwait below and nowhere else.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGUSR1);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &signals, &previous);

    std::mutex outMutex;
    auto print = [&](const std::string& line) {
        std::lock_guard lk(outMutex);
        out << line << std::endl;
    };

    print(std::string("Sound: ") + (alerte.wav.empty() ? "(built-in)" : alerte.wav) +
          (alerte.loop ? ", in a loop for " + std::to_string(loopSeconds) + " s" : ", once") +
          (alerte.log ? ", log " + files.soundLog() : ", no log file"));
    if (!alerte.beep)
        print("Note: the alarm sound is switched off in the settings; playing it anyway.");

    const auto output = createDefaultSoundOutput();
    MessageQueue queue;
    auto worker = std::make_unique<TSoundThread>(&queue, files.soundLog(), *output);
    setUpSoundRun(*worker, alerte, true);
    worker->activityLog().setLineObserver([&](const std::string& line) { print("log: " + line); });

    std::optional<PostedMessage> end;
    const pthread_t mainThread = pthread_self();
    // The waiter blocks on the queue, stores the message in end and wakes the main thread with
    // SIGUSR1; end is read only after waiter.join().
    std::thread waiter([&] {
        end = queue.take(std::chrono::hours(24 * 365));
        pthread_kill(mainThread, SIGUSR1);
    });

    bool started = true;
    try {
        worker->start();
        print("Playing...");
    } catch (const std::exception& e) {
        print(std::string("Error: cannot start the sound worker: ") + e.what());
        started = false;
        // A message 0 releases the waiter, so SIGUSR1 still ends the wait below when no worker
        // runs.
        queue.postMessage(0, 0, 0);
    }

    bool interrupted = false;
    int sig = 0;
    if (started && alerte.loop) {
        const timespec limit{loopSeconds, 0};
        // Returns the signal taken, or -1 after loopSeconds with none; in every case but SIGUSR1
        // the sound is stopped, and sig is reset so the loop below still waits for the waiter.
        sig = sigtimedwait(&signals, nullptr, &limit);
        if (sig != SIGUSR1) {
            // Ctrl+C during a loop is the Stop button.
            print(sig == SIGINT || sig == SIGTERM ? "Stop (interrupted)" : "Stop");
            worker->stopSound();
            sig = 0;
        }
    }
    // Ends when the waiter's SIGUSR1 arrives or sigwait fails.
    while (sig != SIGUSR1) {
        if (sigwait(&signals, &sig) != 0)
            break;
        if (sig != SIGUSR1) {
            // A sound played once cannot be stopped from the dialog; here a
            // signal still ends it.
            print("Interrupted");
            interrupted = true;
            worker->requestTerminate();
            // Wakes the waiter even if the worker posts nothing after the terminate request.
            queue.postMessage(0, 0, 0);
        }
    }
    waiter.join();
    worker->join();
    const SoundResult played = worker->playResult();
    // Freeing the worker writes the log's closing lines.
    worker.reset();

    // Only a first message of WM_SOUND_END counts; a message 0 posted above leaves ended false.
    const bool ended = end && end->message == WM_SOUND_END;
    if (ended)
        print("End message: WM_SOUND_END wParam=" + std::to_string(end->wParam) +
              " lParam=" + std::to_string(end->lParam));
    // Every condition must hold: for instance an end message with lParam 0, or a signal during a
    // sound played once, gives exit code 1.
    const bool ok = started && ended && end->lParam == 1 && played.ok() && !interrupted;
    if (started && played.status == SoundResult::Busy)
        print("Result: failure (another sound was playing)");
    else if (started && played.status == SoundResult::Failed)
        print("Result: failure (" + played.error + ")");
    else
        print(ok ? "Result: success" : "Result: failure");
    const int result = ok ? 0 : 1;
    // The caller's signal mask comes back only once the waiter and worker are joined.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return result;
}

} // namespace

const Command kSoundCommand{"sound", "[DIR] [--loop-seconds N]",
                            "play the alarm sound with the settings of DIR (a loop stops after N s, default 10)",
                            run};

} // namespace orv::tools
