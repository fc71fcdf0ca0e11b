#include "AlarmRunners.h"

#include "core/actions/FaxTrialText.h"
#include "core/actions/TFTPThread.h"
#include "core/actions/TFaxThread.h"
#include "core/actions/TSMTPThread.h"
#include "core/actions/TSoundThread.h"
#include "core/actions/TWinExecThread.h"
#include "core/dialup/InternetLine.h"
#include "core/fax/TFax.h"
#include "core/platform/SoundOutput.h"
#include "core/worker/MessageSink.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace orv::scan {

namespace {

const char* const kStopped = "Stopped";

// One run at a time on a thread of its own; the worker it builds reports
// its end here. stop() ends the worker as the dialog's close does and joins
// the run, done included.
class WorkerRunner : public AlarmRunner, private MessageSink {
public:
    void start(const AlarmRequest& request, std::function<void(const AlarmResult&)> done) override
    {
        std::lock_guard lk(m_mutex);
        joinEnded();
        if (m_busy) {
            // The rules never ask for this; a second run must not share the
            // worker's files and device with the first.
            done({false, "Already running"});
            return;
        }
        m_busy = true;
        m_stopping = false;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        Run run{std::thread(), ended};
        run.thread = std::thread([this, request, done = std::move(done), ended] {
            AlarmResult result;
            try {
                result = perform(request);
            } catch (const std::exception& e) {
                result = {false, e.what()};
            }
            {
                std::lock_guard lk(m_mutex);
                m_busy = false;
            }
            done(result);
            ended->store(true);
        });
        m_runs.push_back(std::move(run));
    }

    void stop() override
    {
        std::vector<Run> runs;
        {
            std::lock_guard lk(m_mutex);
            m_stopping = true;
            if (m_worker)
                halt(*m_worker);
            // A stop from inside done cannot wait for its own thread.
            for (auto it = m_runs.begin(); it != m_runs.end();) {
                if (it->thread.get_id() == std::this_thread::get_id()) {
                    ++it;
                    continue;
                }
                runs.push_back(std::move(*it));
                it = m_runs.erase(it);
            }
        }
        for (auto& run : runs)
            run.thread.join();
    }

protected:
    explicit WorkerRunner(const AlarmRunnerSetup& setup) : m_setup(setup) {}
    // The derived runner calls it first in its destructor: the run thread
    // calls its perform().
    void shutDown()
    {
        stop();
        std::lock_guard lk(m_mutex);
        for (auto& run : m_runs)
            if (run.thread.joinable())
                run.thread.detach();
        m_runs.clear();
    }

    // The action, on the run thread.
    virtual AlarmResult perform(const AlarmRequest& request) = 0;
    // Ends the running worker (under the runner's lock).
    virtual void halt(WorkerThread& worker) { worker.requestTerminate(); }

    MessageSink* sink() { return this; }
    const AlarmRunnerSetup& setup() const { return m_setup; }
    const AllSettings& settings() const { return m_setup.settings; }
    bool stopping() const
    {
        std::lock_guard lk(m_mutex);
        return m_stopping;
    }

    // Configures the worker's clock, starts it and waits for its end.
    // Nothing when the runner was stopped before the start; otherwise
    // whether it ended with success (nothing either when it was
    // terminated: it then posts no end).
    std::optional<bool> runWorker(WorkerThread& worker)
    {
        if (m_setup.clock)
            worker.setClock(*m_setup.clock);
        // A trial may idle behind the desktop; an alarm must not starve
        // behind the scanner's own analysis (a fax page has its line times).
        worker.setPriority(ThreadPriority::Normal);
        m_end.store(kNoEnd);
        {
            std::lock_guard lk(m_mutex);
            if (m_stopping)
                return std::nullopt;
            m_worker = &worker;
        }
        try {
            worker.start();
        } catch (...) {
            std::lock_guard lk(m_mutex);
            m_worker = nullptr;
            throw;
        }
        worker.join();
        std::lock_guard lk(m_mutex);
        m_worker = nullptr;
        const int end = m_end.load();
        if (end == kNoEnd)
            return std::nullopt;
        return end == 1;
    }

    // The connection step of the Internet actions and the line's activity
    // around them.
    class LineUse {
    public:
        LineUse(InternetLine* line, DialUpCaller caller) : m_line(line)
        {
            if (m_line && !m_line->request(caller, m_reason)) {
                if (m_reason.empty())
                    m_reason = "The Internet line is not available";
                m_line = nullptr;
                m_failed = true;
                return;
            }
            if (m_line)
                m_line->activityChanged(true);
        }
        ~LineUse()
        {
            if (m_line)
                m_line->activityChanged(false);
        }
        bool failed() const { return m_failed; }
        const std::string& reason() const { return m_reason; }

    private:
        InternetLine* m_line;
        std::string m_reason;
        bool m_failed = false;
    };

private:
    static constexpr int kNoEnd = -1;
    struct Run {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    // Every worker posts its end (wParam IsTest, lParam 1 or 0) and its
    // progress; only the end matters here.
    void postMessage(std::uint32_t message, std::intptr_t, std::intptr_t lParam) override
    {
        switch (message) {
        case WM_SOUND_END:
        case WM_PROGRAM_END:
        case WM_EMAIL_END:
        case WM_FTP_END:
        case WM_FAX_END: m_end.store(lParam == 1 ? 1 : 0); break;
        default: break;
        }
    }

    // Runs whose done has returned (under the lock).
    void joinEnded()
    {
        for (auto it = m_runs.begin(); it != m_runs.end();) {
            if (it->ended->load() && it->thread.get_id() != std::this_thread::get_id()) {
                it->thread.join();
                it = m_runs.erase(it);
            } else {
                ++it;
            }
        }
    }

    const AlarmRunnerSetup m_setup;
    mutable std::mutex m_mutex;
    bool m_busy = false;
    bool m_stopping = false;
    WorkerThread* m_worker = nullptr;
    std::atomic<int> m_end{kNoEnd};
    std::vector<Run> m_runs;
};

AlarmResult stopped() { return {false, kStopped}; }

class SoundRunner final : public WorkerRunner {
public:
    explicit SoundRunner(const AlarmRunnerSetup& setup) : WorkerRunner(setup) {}
    ~SoundRunner() override { shutDown(); }

private:
    AlarmResult perform(const AlarmRequest&) override
    {
        SoundOutput* output = setup().sound;
        if (!output) {
            if (!m_ownOutput)
                m_ownOutput = createDefaultSoundOutput();
            output = m_ownOutput.get();
        }
        TSoundThread worker(sink(), setup().files.soundLog(), *output);
        setUpSoundRun(worker, settings().alerte, false);
        if (!runWorker(worker))
            return stopped();
        // The run itself always ends well; the output says whether anything
        // was heard.
        const SoundResult played = worker.playResult();
        if (played.status == SoundResult::Failed)
            return {false, played.error};
        return {true, {}};
    }
    // The dialog's stop: the loop (or a sound played once) ends and the run
    // ends normally.
    void halt(WorkerThread& worker) override { static_cast<TSoundThread&>(worker).stopSound(); }

    std::unique_ptr<SoundOutput> m_ownOutput;
};

class ProgramRunner final : public WorkerRunner {
public:
    explicit ProgramRunner(const AlarmRunnerSetup& setup) : WorkerRunner(setup) {}
    ~ProgramRunner() override { shutDown(); }

private:
    AlarmResult perform(const AlarmRequest& request) override
    {
        TWinExecThread worker(sink(), setup().files.exeLog());
        setUpProgramRun(worker, settings().prog, settings().alerte, false,
                        request.pictures.empty() ? std::string() : request.pictures.front());
        const auto ended = runWorker(worker);
        if (!ended)
            return stopped();
        return {*ended, *ended ? std::string() : worker.failure()};
    }
};

class EmailRunner final : public WorkerRunner {
public:
    explicit EmailRunner(const AlarmRunnerSetup& setup) : WorkerRunner(setup) {}
    ~EmailRunner() override { shutDown(); }

private:
    AlarmResult perform(const AlarmRequest& request) override
    {
        const SmtpSettings& smtp = settings().smtp;
        SmtpClientTemplate client = smtpClientFromSettings(smtp);
        client.subject = alarmSubject(client.subject, request.trouble);
        const LineUse line(setup().line, DialUpCaller::Email);
        if (line.failed())
            return {false, line.reason()};
        if (stopping())
            return stopped();
        TSMTPThread worker(sink(), setup().files[SettingsFile::SmtpLog], client);
        setUpEmailRun(worker, settings().message.value_or(std::string()), smtp.date,
                      smtp.files ? request.pictures : std::vector<std::string>{}, false);
        worker.setLogEnabled(settings().alerte.log);
        const auto ended = runWorker(worker);
        if (!ended)
            return stopped();
        if (*ended)
            return {true, {}};
        const std::string why = worker.failure().ok() ? std::string("Failed") : worker.failure().reason();
        return {false, why};
    }
};

class FtpRunner final : public WorkerRunner {
public:
    explicit FtpRunner(const AlarmRunnerSetup& setup) : WorkerRunner(setup) {}
    ~FtpRunner() override { shutDown(); }

private:
    AlarmResult perform(const AlarmRequest& request) override
    {
        const FtpSettings& ftp = settings().ftp;
        const FtpClientTemplate client = ftpClientFromSettings(ftp, settings().net);
        const LineUse line(setup().line, DialUpCaller::Ftp);
        if (line.failed())
            return {false, line.reason()};
        if (stopping())
            return stopped();
        const SettingsFileSet& files = setup().files;
        TFTPThread worker(sink(), files.ftpLog(), client, ftpRunFiles(request.pictures, ftp.sendFile, ftp.filename));
        setUpFtpRun(worker, ftp, settings().alerte, files.iModeTmp(), false);
        const auto ended = runWorker(worker);
        // The converted picture is not kept, as after a trial.
        if (ftp.iMode)
            std::remove(files.iModeTmp().c_str());
        if (!ended)
            return stopped();
        if (*ended)
            return {true, {}};
        return {false, worker.failureText().empty() ? std::string("Failed") : worker.failureText()};
    }
};

class FaxRunner final : public WorkerRunner {
public:
    explicit FaxRunner(const AlarmRunnerSetup& setup) : WorkerRunner(setup) {}
    ~FaxRunner() override { shutDown(); }

private:
    AlarmResult perform(const AlarmRequest& request) override
    {
        TFax modem;
        applyFaxSettings(settings().fax, modem);
        const SettingsFileSet& files = setup().files;
        TFaxThread job(sink(), files.faxLog(), files.faxTempBmp(), &request.pictures, &settings().faxNumbers, &modem);
        setUpFaxRun(job, settings().fax, settings().alerte, false);
        const auto ended = runWorker(job);
        if (!ended)
            return stopped();
        return {*ended, *ended ? std::string() : job.failure()};
    }
    // The call is ended cleanly and the job reports its end.
    void halt(WorkerThread& worker) override { static_cast<TFaxThread&>(worker).requestStop(); }
};

} // namespace

std::unique_ptr<AlarmRunner> makeAlarmRunner(AlarmKind kind, const AlarmRunnerSetup& setup)
{
    switch (kind) {
    case AlarmKind::Sound: return std::make_unique<SoundRunner>(setup);
    case AlarmKind::Program: return std::make_unique<ProgramRunner>(setup);
    case AlarmKind::Email: return std::make_unique<EmailRunner>(setup);
    case AlarmKind::Ftp: return std::make_unique<FtpRunner>(setup);
    case AlarmKind::Fax: return std::make_unique<FaxRunner>(setup);
    }
    return nullptr;
}

} // namespace orv::scan
