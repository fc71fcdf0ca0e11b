// orvctl ftp DIR: the FTP trial without the dialog, with the settings, the
// latest picture and the web page file of program directory DIR.
#include "Command.h"
#include "TrialRun.h"

#include "core/actions/TFTPThread.h"
#include "core/actions/TSMTPThread.h"
#include "core/net/FtpClient.h"
#include "core/settings/Settings.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

namespace orv::tools {

namespace {

const char* securityName(int security)
{
    switch (security) {
    case 1: return "explicit TLS";
    case 2: return "implicit TLS";
    default: return "none";
    }
}

std::string connectionName(const FtpConnectionSettings& c)
{
    switch (c.connectionType) {
    case FtpConnectionType::Proxy: return "FTP proxy " + c.proxyServer;
    case FtpConnectionType::Socks4:
    case FtpConnectionType::Socks4A:
    case FtpConnectionType::Socks5:
        return "SOCKS " + c.socksLevel + " " + c.socksServer + ":" + c.socksPort +
               (c.socksAuthentication ? " as " + c.socksUsercode : std::string());
    case FtpConnectionType::Direct: break;
    }
    return "direct";
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    if (args.size() != 1 || args[0].rfind("--", 0) == 0) {
        err << "usage: orvctl ftp DIR\n";
        return 2;
    }
    const SettingsFileSet files = programFiles(args[0]);
    const SystemDefaults system;
    const LoadContext ctx{files, system, loadScrambleKey(files), false};
    const AllSettings all = AllSettings::load(ctx);
    const std::vector<std::string> fileList =
        ftpTestFiles(readLastImage(files, all.image.lastImage), all.ftp.sendFile, all.ftp.filename);

    std::mutex outMutex;
    auto print = [&](const std::string& line) {
        std::lock_guard lk(outMutex);
        out << line << std::endl;
    };
    const FtpClientTemplate client = ftpClientFromSettings(all.ftp, all.net);
    std::string listed;
    for (const auto& f : fileList)
        listed += (listed.empty() ? "" : ", ") + f;
    print("FTP: server " + client.hostName + ":" + client.port + " as " + client.userName + ", security " +
          securityName(client.security) + (client.passive ? ", passive" : ", active") + ", connection " +
          connectionName(client.connection) + ", folder \"" + client.hostDirName + "\"" +
          (fileList.empty() ? ", no file" : ", files " + listed) +
          (all.alerte.log ? ", log " + files.ftpLog() : ", no log file"));

    ProgressSink sink(WM_FTP_PROGRESS, ftpProgressText, print);
    // As the dialog's trial: the line first, when the connection is dial-up.
    TrialDialUp dialUp(all.net, print);
    if (!dialUp.request(DialUpCaller::Ftp))
        return 1;
    auto worker = std::make_unique<TFTPThread>(&sink, files.ftpLog(), client, fileList);
    setUpFtpRun(*worker, all.ftp, all.alerte, files.iModeTmp(), true);
    const auto end = runTrial(*worker, sink, WM_FTP_END, "FTP");
    const std::string reason = worker->failureText();
    const std::string hint = worker->failureHint();
    // Freeing the worker writes the log's closing lines.
    worker.reset();
    // The converted picture is not kept, as the dialog does not keep it.
    std::remove(files.iModeTmp().c_str());
    const int status = reportTrialEnd(sink, end, "WM_FTP_END", reason, hint);
    dialUp.finish();
    return status;
}

} // namespace

const Command kFtpCommand{"ftp", "[DIR]",
                          "upload the test files (latest picture, web page file) with the settings of DIR", run};

} // namespace orv::tools
