/*
 * Runs one FTP upload on a worker thread and gives the dialog, the scanner and orvctl the helpers
 * that build its settings, its file list and its progress texts. execute() opens the activity log,
 * hooks the client's trace, session, state and progress callbacks to log lines and WM_FTP_PROGRESS
 * posts, connects unless already connected, changes to the remote folder, hands the files to
 * sendFiles() and quits. Each step's result goes through requestDone() for its log lines. Any
 * failure goes through fail(), which stores the error, text and hint that failure(), failureText()
 * and failureHint() return, and posts the failed end. m_fileIndex is shared between sendFiles()
 * and requestDone(): it is the number of the file in hand, and is pushed past the list when a
 * transfer is given up.
 */
#include "TFTPThread.h"

#include "FtpNames.h"
#include "MobilePicture.h"
#include "core/net/FtpClient.h"
#include "core/platform/AtomicFile.h"
#include "core/settings/Settings.h"

#include <mutex>

namespace orv {

namespace {

using std::chrono::milliseconds;

// The countdown while connecting moves in steps of a twentieth of the
// time-out.
constexpr long long kCountdownSteps = 20;

// The number a request-done line gives an error: the server's reply code,
// or the client's own 426 for a time-out; 0 when there is none.
int errorCode(const NetError& error)
{
    if (error.replyCode > 0)
        return error.replyCode;
    return error.kind == NetErrorKind::TimedOut ? 426 : 0;
}

} // namespace

FtpClientTemplate ftpClientFromSettings(const FtpSettings& ftp, const NetSettings& net)
{
    FtpClientTemplate c;
    c.hostName = ftp.host;
    c.port = ftp.port;
    c.userName = ftp.userName;
    c.passWord = ftp.password;
    c.hostDirName = ftp.hostDir;
    c.security = ftp.security;
    c.passive = ftp.passive;
    c.caFile = ftp.caFile;
    c.connection = ftpConnectionFromSettings(net);
    return c;
}

// The step numbers are the wParam of WM_FTP_PROGRESS as the worker posts them, and the value is
// its lParam. Step 4 with value 2 gives "Sending... " followed by the number 2.
std::string ftpProgressText(std::intptr_t step, std::intptr_t value)
{
    // "N°": the degree sign, as the dialog writes text (UTF-8).
    const std::string number = "N\xC2\xB0" + std::to_string(value);
    switch (step) {
    case 1: return "Connected ?";
    case 2: return "Connection done...";
    case 3: return "Ready";
    case 4: return "Sending... " + number;
    case 5: return number + " send";
    case 6: return "In progress...";
    case 7: return "Disconnection";
    case 8: return "Convert for GSM internet mobile, i-Mode...";
    case 9: return "Waiting " + std::to_string(value) + "s before timeout";
    default: return {};
    }
}

// A path that is not a regular file when the list is made is left out. sendFiles() checks each
// path again, because a file can vanish between then and the upload.
std::vector<std::string> ftpRunFiles(const std::vector<std::string>& pictures, bool sendFile,
                                     const std::string& webPage)
{
    std::vector<std::string> files;
    for (const auto& picture : pictures)
        if (isRegularFile(picture))
            files.push_back(picture);
    if (sendFile && isRegularFile(webPage))
        files.push_back(webPage);
    return files;
}

std::vector<std::string> ftpTestFiles(const std::string& lastImage, bool sendFile, const std::string& webPage)
{
    return ftpRunFiles({lastImage}, sendFile, webPage);
}

// This copies the settings into the worker and starts nothing. Apart from setIsTest and
// setLogEnabled, the setters only store values that sendFiles() reads during the run.
void setUpFtpRun(TFTPThread& worker, const FtpSettings& ftp, const AlerteSettings& alerte, std::string mobileTarget,
                 bool isTest)
{
    worker.setIsTest(isTest);
    worker.setLogEnabled(alerte.log);
    worker.setForceLowercase(ftp.lowercase);
    worker.setMobileFormat(ftp.iMode);
    worker.setMobileTarget(std::move(mobileTarget));
}

TFTPThread::TFTPThread(MessageSink* notifyWindow, std::string logPath, const FtpClientTemplate& client,
                       std::vector<std::string> fileList)
    : NetTrialThread(notifyWindow, WorkerKind::Ftp, std::move(logPath)), m_template(client),
      m_fileList(std::move(fileList))
{
}

TFTPThread::~TFTPThread() { terminateAndJoin(); }

// Text and hint are stored even when empty. The failure end is posted in every case, so the caller
// must return right after.
void TFTPThread::fail(const NetError& error, const std::string& text, const std::string& hint)
{
    m_failure = error;
    m_failureText = text;
    m_failureHint = hint;
    // The log's last line says why (a stop needs no explanation).
    if (error.kind != NetErrorKind::Aborted && !text.empty())
        writeLogLine("# Reason: " + text);
    postEnd(false);
}

// A failed request logs its code and reason and nothing else; the caller decides what the failure
// means.
void TFTPThread::requestDone(int request, const NetError& result)
{
    writeLogLine(std::string("# Request FTP \"") + ftpRequestName(request) + "\" ended");
    if (!result.ok()) {
        const int code = errorCode(result);
        writeLogLine("# Error: " + (code ? std::to_string(code) + " " : std::string()) + result.reason());
        return;
    }
    // m_fileIndex counts from 1. It is 0 before any file is taken and count + 1 once sendFiles()
    // has given up, so both fall outside the list, and the Put and Abort lines are skipped for
    // them.
    const bool withinList = m_fileIndex >= 1 && m_fileIndex <= m_fileList.size();
    switch (static_cast<FtpRequest>(request)) {
    case FtpRequest::Connect:
        writeLogLine("# Connected to " + m_template.hostName);
        break;
    case FtpRequest::Cwd:
        writeLogLine("# Remote directory: " + m_template.hostDirName);
        break;
    case FtpRequest::Put:
        if (withinList)
            writeLogLine("# File transfered to " + m_template.hostName);
        break;
    case FtpRequest::Abort:
        if (withinList) {
            // Pushes the index past the list. sendFiles() already does this before its own aborts,
            // so those aborts log no cancel line.
            m_fileIndex = m_fileList.size() + 1;
            writeLogLine("# Cancel by user");
        }
        break;
    case FtpRequest::Quit:
        break;
    }
}

// The abort is recorded as a successful request, because the NetError passed is
// default-constructed.
void TFTPThread::abortClient()
{
    m_client->abort();
    requestDone(static_cast<int>(FtpRequest::Abort), {});
}

// With a 30000 ms time-out and 1500 ms elapsed, step = 1500 × 20 / 30000 = 1, and the label shows
// (30000 − 1500) / 1000 = 28 s. The same step is never posted twice.
void TFTPThread::countDown(milliseconds elapsed)
{
    // The label counts down the seconds left before the time-out, from the
    // first twentieth on (a quick answer shows no countdown).
    const long long limit = m_timeout.count();
    if (limit <= 0 || elapsed.count() > limit)
        return;
    const int step = static_cast<int>(elapsed.count() * kCountdownSteps / limit);
    if (step <= m_lastCountdownStep)
        return;
    m_lastCountdownStep = step;
    // Step 0 only records itself, so the first twentieth shows nothing. execute() resets
    // m_lastCountdownStep to −1 before each connect.
    if (step > 0)
        post(WM_FTP_PROGRESS, 9, static_cast<std::intptr_t>((limit - elapsed.count()) / 1000));
}

// The byte count is always kept, but posts are spaced at least kProgressInterval apart, and only a
// test posts them at all.
void TFTPThread::progress(std::uint64_t sent)
{
    m_bytesSent = sent;
    const milliseconds now = clock().steady();
    if (now < m_nextProgressTick)
        return;
    m_nextProgressTick = now + kProgressInterval;
    if (isTest())
        post(WM_FTP_PROGRESS, 6, static_cast<std::intptr_t>(m_bytesSent));
}

void TFTPThread::execute()
{
    // The log is not opened yet, so this failure writes no line. fail() is bypassed here.
    if (!m_client) {
        m_failure = makeNetError(NetErrorKind::Failed, "The FTP client could not be created");
        m_failureText = m_failure.reason();
        postEnd(false);
        return;
    }
    openActivityLog();
    for (const auto& line : networkLibraryLines())
        writeLogLine(line);
    writeLogLine("");

    // attachClient() must come before the first request, so the client's waits use this worker's
    // clock and stop event.
    attachClient();
    FtpClient& client = *m_client;
    client.setTraceHandler([this](TraceDirection direction, const std::string& line) {
        if (direction == TraceDirection::Sent)
            writeLogLine("> " + line);
        else if (direction == TraceDirection::Received)
            writeLogLine("< " + line);
    });
    client.setSessionHandler([this](bool open) {
        post(WM_FTP_PROGRESS, open ? 2 : 7, 0);
        writeLogLine(open ? "# Session connected" : "# Session closed");
    });
    client.setStateHandler(
        [this](FtpState state) { writeLogLine(std::string("# - State: ") + ftpStateText(static_cast<int>(state))); });
    client.setProgressHandler([this](std::uint64_t sent) { progress(sent); });

    const FtpConnectionSettings& connection = m_template.connection;
    const bool throughProxy = connection.connectionType != FtpConnectionType::Direct;
    FtpAccount account;
    account.host = m_template.hostName;
    account.port = m_template.port;
    account.user = m_template.userName;
    account.password = m_template.passWord;
    account.security = static_cast<FtpSecurity>(m_template.security);
    account.passive = m_template.passive;
    account.caFile = m_template.caFile;
    account.connection = connection;
    // Later steps put the time-out in the second field of the limits, while connect() below puts
    // it in the first. This matches the header's split between a limit on the connection and a
    // limit on silence in later steps.
    const TransferLimits stepLimits{{}, m_timeout};

    if (isTest())
        writeLogLine("# SENDING TEST");
    post(WM_FTP_PROGRESS, 1, 0);
    // A client that is already connected skips the connect and its countdown.
    if (client.connected()) {
        writeLogLine("# Connection OK...");
        post(WM_FTP_PROGRESS, 2, 0);
    } else {
        if (!account.passive) {
            if (const std::string why = ftpActiveModeBlocker(connection.connectionType, account.security);
                !why.empty())
                writeLogLine("# " + why);
        }
        writeLogLine("# Request connection to " + m_template.hostName);
        m_lastCountdownStep = -1;
        // The wait handler is set only around connect() and cleared straight after, so later waits
        // drive no countdown.
        client.transfer().setWaitHandler([this](milliseconds elapsed) { countDown(elapsed); });
        const NetError connected = client.connect(account, {m_timeout, {}});
        client.transfer().setWaitHandler(nullptr);
        requestDone(static_cast<int>(FtpRequest::Connect), connected);
        post(WM_FTP_PROGRESS, 1, 0);
        if (!connected.ok()) {
            if (connected.kind == NetErrorKind::TimedOut)
                writeLogLine("# Timeout !");
            writeLogLine("# Fail to connect !");
            abortClient();
            fail(connected, ftpFailureText(FtpRequest::Connect, connected, {}, throughProxy),
                 ftpFailureHint(FtpRequest::Connect, connected, throughProxy));
            return;
        }
        post(WM_FTP_PROGRESS, 3, 0);
    }

    // With an aborted client or an empty list, no folder change and no transfer happen, and the
    // run goes on to the quit.
    if (client.state() != FtpState::Abort && !m_fileList.empty()) {
        post(WM_FTP_PROGRESS, 3, 0);
        const std::string& folder = m_template.hostDirName;
        if (!folder.empty()) {
            const NetError changed = client.changeDirectory(folder, stepLimits);
            requestDone(static_cast<int>(FtpRequest::Cwd), changed);
            if (!changed.ok()) {
                // Not aborted like the other failures: libcurl has already
                // closed the control connection after the refused CWD.
                writeLogLine("# Error to change for remote directory " + folder);
                fail(changed, ftpFailureText(FtpRequest::Cwd, changed, folder, throughProxy),
                     ftpFailureHint(FtpRequest::Cwd, changed, throughProxy));
                return;
            }
            post(WM_FTP_PROGRESS, 3, 0);
        }
        writeLogLine("# Binary mode");
        writeLogLine("# Number of files to transfer: " + std::to_string(m_fileList.size()));
        if (!sendFiles())
            return;
    }

    post(WM_FTP_PROGRESS, 3, 0);
    // A stop is checked only here, after the transfers. Its Aborted kind keeps fail() from writing
    // a reason line.
    if (terminateRequested()) {
        fail(makeNetError(NetErrorKind::Aborted, "Stopped on request"), {});
        return;
    }
    if (client.connected()) {
        writeLogLine("# Request to disconnect...");
        const NetError quit = client.quit(stepLimits);
        requestDone(static_cast<int>(FtpRequest::Quit), quit);
        post(WM_FTP_PROGRESS, 7, 0);
        if (!quit.ok()) {
            writeLogLine("# Fail to disconnect !");
            abortClient();
            fail(quit, ftpFailureText(FtpRequest::Quit, quit, {}, throughProxy),
                 ftpFailureHint(FtpRequest::Quit, quit, throughProxy));
            return;
        }
        writeLogLine("# Disconnected");
    } else {
        writeLogLine("# Not connected");
    }
    if (client.state() != FtpState::Abort)
        writeLogLine("# End with success");
    postEnd(true);
}

// Returns false after fail() has already been called, so execute() must stop at once. Returns true
// when every file was sent or skipped as missing.
bool TFTPThread::sendFiles()
{
    FtpClient& client = *m_client;
    const bool throughProxy = m_template.connection.connectionType != FtpConnectionType::Direct;
    const TransferLimits stepLimits{{}, m_timeout};
    const std::size_t count = m_fileList.size();
    FtpRemoteNames names(m_forceLowercase);
    m_fileIndex = 0;
    while (m_fileIndex < count) {
        // The index is raised before the file is used, so a skipped file still advances it. The
        // file in hand is m_fileList[m_fileIndex − 1].
        ++m_fileIndex;
        const std::string& path = m_fileList[m_fileIndex - 1];
        if (!isRegularFile(path)) {
            writeLogLine("# WARNING - File not found: " + path);
            continue;
        }
        // A remote name is drawn only for a file that exists and is about to be sent.
        const std::string remote = names.next(path);
        if (m_forceLowercase)
            writeLogLine("# Filename in lowercase");
        std::string local = path;
        if (m_mobileFormat && isFtpPicture(path)) {
            writeLogLine("# Convert picture for GSM");
            post(WM_FTP_PROGRESS, 8, 0);
            MobileConversion converted;
            {
                // Every picture is converted to the same m_mobileTarget. The worker lock, when
                // there is one, is held from the conversion only to its end, not through the
                // upload. Without a lock the conversion runs unguarded.
                std::unique_lock<WorkerLock> hold;
                if (lock())
                    hold = std::unique_lock<WorkerLock>(*lock());
                converted = ConvertForMobile(path, m_mobileTarget);
            }
            if (!converted.ok()) {
                writeLogLine(converted.logLine);
                const std::string why = converted.detail.empty() ? std::string() : " (" + converted.detail + ")";
                if (converted.error == MobileConversionError::InvalidPicture) {
                    // The run ends here, without a goodbye to the server.
                    fail(makeNetError(NetErrorKind::LocalFile, converted.logLine + why), converted.logLine + why);
                    return false;
                }
                writeLogLine("# Fail to transfer !");
                m_fileIndex = count + 1;
                abortClient();
                fail(makeNetError(NetErrorKind::LocalFile, converted.logLine), converted.logLine.substr(2));
                return false;
            }
            local = converted.path;
        }
        post(WM_FTP_PROGRESS, 3, 0);
        writeLogLine("# Transfer from: " + local);
        writeLogLine("#            to: " + m_template.hostDirName + remote);
        post(WM_FTP_PROGRESS, 4, static_cast<std::intptr_t>(m_fileIndex));
        // The tick is set to now, so the first progress callback of this put posts at once.
        m_nextProgressTick = clock().steady();
        const NetError sent = client.put(local, remote, stepLimits);
        requestDone(static_cast<int>(FtpRequest::Put), sent);
        post(WM_FTP_PROGRESS, 5, static_cast<std::intptr_t>(m_fileIndex));
        if (!sent.ok()) {
            writeLogLine("# Fail to transfer !");
            m_fileIndex = count + 1;
            abortClient();
            fail(sent, ftpFailureText(FtpRequest::Put, sent, m_template.hostDirName, throughProxy),
                 ftpFailureHint(FtpRequest::Put, sent, throughProxy));
            return false;
        }
    }
    return true;
}

} // namespace orv
