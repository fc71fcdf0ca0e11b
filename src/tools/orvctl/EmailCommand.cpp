// orvctl email DIR: the e-mail trial without the dialog, with the settings,
// the message and the latest picture of program directory DIR.
#include "Command.h"
#include "TrialRun.h"

#include "core/actions/TSMTPThread.h"
#include "core/net/SmtpClient.h"
#include "core/platform/AtomicFile.h"
#include "core/settings/ProfileFile.h"
#include "core/settings/Settings.h"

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
    const SettingsFileSet files = programFiles(args[0]);
    const SystemDefaults system;
    const LoadContext ctx{files, system, loadScrambleKey(files), false};
    const AllSettings all = AllSettings::load(ctx);
    // A message file that is there but cannot be read is no empty message.
    const std::string messagePath = files[SettingsFile::Message];
    const ReadProblem messageProblem = readFile(messagePath, ProfileFile::MaxFileBytes).problem;
    const std::string message = loadMessage(messagePath).value_or(std::string());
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
    if (messageProblem != ReadProblem::None && messageProblem != ReadProblem::Missing)
        return reportTrialEnd(sink, std::nullopt, "WM_EMAIL_END",
                              "The message could not be read: " + messagePath + ": " +
                                  (messageProblem == ReadProblem::TooBig
                                       ? "larger than " + std::to_string(ProfileFile::MaxFileBytes >> 20) + " MB"
                                       : std::string(readProblemText(messageProblem))) +
                                  ".",
                              "");
    // As the dialog's trial: the line first, when the connection is dial-up.
    TrialDialUp dialUp(all.net, print);
    if (!dialUp.request(DialUpCaller::Email))
        return 1;
    auto worker = std::make_unique<TSMTPThread>(&sink, files[SettingsFile::SmtpLog], client);
    setUpEmailTest(*worker, message, all.smtp.date, attachments);
    worker->setLogEnabled(all.alerte.log);
    const auto end = runTrial(*worker, sink, WM_EMAIL_END, "e-mail");
    const NetError failure = worker->failure();
    // Freeing the worker writes the log's closing lines.
    worker.reset();
    const int status = reportTrialEnd(sink, end, "WM_EMAIL_END", failure.ok() ? std::string() : failure.reason(),
                                      failure.ok() ? std::string() : smtpFailureHint(failure));
    dialUp.finish();
    return status;
}

} // namespace

const Command kEmailCommand{"email", "[DIR]",
                            "send the test e-mail with the settings, message and latest picture of DIR", run};

} // namespace orv::tools
