#pragma once

#include "NetTrialThread.h"
#include "core/net/FtpConnection.h"
#include "core/net/NetError.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv {

class FtpClient;
struct AlerteSettings;
struct FtpSettings;
struct NetSettings;

// What the FTP trial's client is set up with: the dialog keeps the server
// fields in step with the FTP page and takes the connection from the
// connection page; orvctl makes it from the settings files.
struct FtpClientTemplate {
    std::string hostName;
    std::string port;
    std::string userName;
    std::string passWord;
    std::string hostDirName;
    int security = 0; // FtpSecurity
    bool passive = true;
    std::string caFile{};
    FtpConnectionSettings connection{};
};

FtpClientTemplate ftpClientFromSettings(const FtpSettings& ftp, const NetSettings& net);

// "Connected ?", "Connection done...", "Ready", "Sending... N°n", "N°n send",
// "In progress...", "Disconnection", "Convert for GSM internet mobile,
// i-Mode...", "Waiting Ns before timeout" for the progress steps 1 to 9
// (value: the file number or the seconds); empty for any other. UTF-8.
std::string ftpProgressText(std::intptr_t step, std::intptr_t value);

// The files of an upload run: the pictures that exist, in order, then the
// web page file when "Send file" is ticked and it exists.
std::vector<std::string> ftpRunFiles(const std::vector<std::string>& pictures, bool sendFile,
                                     const std::string& webPage);
// The files the Test button uploads: the run's files with the latest
// picture.
std::vector<std::string> ftpTestFiles(const std::string& lastImage, bool sendFile, const std::string& webPage);

// Uploads the latest pictures (in this program always the test's files)
// through the FTP client in steps: connect within the time-out, change to
// the remote folder, one put per file under its remote name (IMAGE01.jpg,
// ...; converted for mobile telephones when asked), quit. Commands are
// logged as "> " + line, replies as "< " + line, the password line as
// "> PASS ?????? (hiden)". A failed run ends its log with "# Reason: " and
// why; failure() and failureText() say it too.
class TFTPThread : public NetTrialThread<FtpClient> {
public:
    // The client's time-out: the limit of the connection, and of silence
    // during any later step (a transfer that stopped moving).
    static constexpr std::chrono::milliseconds kTimeout{30000};
    // The least time between two "In progress..." messages.
    static constexpr std::chrono::milliseconds kProgressInterval{200};

    // Copies the client's settings and the file list; a client libcurl
    // cannot give makes the run fail at once.
    TFTPThread(MessageSink* notifyWindow, std::string logPath, const FtpClientTemplate& client,
               std::vector<std::string> fileList = {});
    ~TFTPThread() override;

    const FtpClientTemplate& client() const { return m_template; }
    const std::vector<std::string>& fileList() const { return m_fileList; }

    void setForceLowercase(bool on) { m_forceLowercase = on; }
    bool forceLowercase() const { return m_forceLowercase; }
    void setMobileFormat(bool on) { m_mobileFormat = on; }
    bool mobileFormat() const { return m_mobileFormat; }
    // Where the converted picture is put ("ORV_iMODE_TMP.jpg").
    void setMobileTarget(std::string path) { m_mobileTarget = std::move(path); }

    // Counted on the worker's clock.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Why the run failed; ok when it did not (read after the thread ended).
    const NetError& failure() const { return m_failure; }
    // The same as a sentence for the user ("Login refused: ..."), and a
    // hint when the failure is one we recognise.
    const std::string& failureText() const { return m_failureText; }
    const std::string& failureHint() const { return m_failureHint; }

protected:
    void execute() override;

private:
    // Logs why, posts the failure end (unless termination was asked for).
    void fail(const NetError& error, const std::string& text, const std::string& hint = {});
    void requestDone(int request, const NetError& result);
    // Drops the connection at once (the abort request).
    void abortClient();
    void countDown(std::chrono::milliseconds elapsed);
    void progress(std::uint64_t sent);
    bool sendFiles();

    FtpClientTemplate m_template;
    std::vector<std::string> m_fileList;
    bool m_forceLowercase = false;
    bool m_mobileFormat = false;
    std::string m_mobileTarget;
    std::chrono::milliseconds m_timeout = kTimeout;
    // FileIndex: the number (from 1) of the file being sent.
    std::size_t m_fileIndex = 0;
    std::uint64_t m_bytesSent = 0;
    std::chrono::milliseconds m_nextProgressTick{0};
    int m_lastCountdownStep = -1;
    NetError m_failure;
    std::string m_failureText;
    std::string m_failureHint;
};

// The set-up of a run, shared by the Test button, orvctl and the scanner:
// IsTest, LogEnabled ("Log"), "Lowercase", the mobile conversion ("IMode")
// and where its converted picture goes.
void setUpFtpRun(TFTPThread& worker, const FtpSettings& ftp, const AlerteSettings& alerte, std::string mobileTarget,
                 bool isTest);

} // namespace orv
