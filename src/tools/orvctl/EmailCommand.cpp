// orvctl email DIR: the e-mail trial without the dialog, with the settings,
// the message and the latest picture of program directory DIR.
#include "Command.h"
#include "ProgressSink.h"

#include "core/actions/TSMTPThread.h"
#include "core/net/SmtpClient.h"
#include "core/settings/Settings.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

namespace orv::tools {

namespace {

const char* securityName(int security)
{
    switch (security) {
    case 1: return "STARTTLS";
    case 2: return "SSL/TLS";
    default: return "none";
    }
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        err << "usage: orvctl email DIR\n";
        return 2;
    }
    const SettingsFileSet files(programDirArgument(args[0]) + "orvsetup", SettingsFileSet::systemTempDir());
    const SystemDefaults system;
    const LoadContext ctx{files, system, loadScrambleKey(files), false};
    const AllSettings all = AllSettings::load(ctx);
    const std::string message = loadMessage(files[SettingsFile::Message]).value_or(std::string());
    const std::vector<std::string> attachments = emailTestAttachments(readLastImage(files, all.image.lastImage));

    std::mutex outMutex;
    auto print = [&](const std::string& line) {
        std::lock_guard lk(outMutex);
        out << line << std::endl;
    };
    const SmtpClientTemplate client = smtpClientFromSettings(all.smtp);
    print("E-mail: server " + client.host + ":" + client.port + ", security " + securityName(client.security) +
          (client.auth ? ", authentication as " + client.user : ", no authentication") +
          (attachments.empty() ? ", no picture" : ", picture " + attachments.front()) +
          (all.alerte.log ? ", log " + files[SettingsFile::SmtpLog] : ", no log file"));

    ProgressSink sink(WM_EMAIL_PROGRESS, [](std::intptr_t step, std::intptr_t) { return emailProgressText(step); }, print);
    auto worker = std::make_unique<TSMTPThread>(&sink, files[SettingsFile::SmtpLog], client);
    setUpEmailTest(*worker, message, all.smtp.date, attachments);
    worker->setLogEnabled(all.alerte.log);
    worker->activityLog().setLineObserver([&](const std::string& line) { print("log: " + line); });
    try {
        worker->start();
    } catch (const std::exception& e) {
        print(std::string("Error: cannot start the e-mail worker: ") + e.what());
        return 1;
    }
    std::optional<PostedMessage> end;
    while (auto m = sink.queue.take(std::chrono::hours(24))) {
        if (m->message == WM_EMAIL_END) {
            end = m;
            break;
        }
    }
    // Freeing the worker writes the log's closing lines.
    worker->join();
    const NetError failure = worker->failure();
    worker.reset();
    const bool ok = end && end->lParam == 1;
    if (end)
        print("End message: WM_EMAIL_END wParam=" + std::to_string(end->wParam) +
              " lParam=" + std::to_string(end->lParam));
    print(ok ? "Test result: Succes" : "Test result: Not tested or Failed");
    if (!ok && !failure.ok()) {
        print("Reason: " + failure.reason());
        if (const std::string hint = smtpFailureHint(failure); !hint.empty())
            print("Hint: " + hint);
    }
    return ok ? 0 : 1;
}

} // namespace

const Command kEmailCommand{"email", "DIR",
                            "send the test e-mail with the settings, message and latest picture of DIR", run};

} // namespace orv::tools
