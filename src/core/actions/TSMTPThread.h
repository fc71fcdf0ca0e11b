#pragma once

#include "NetTrialThread.h"
#include "core/net/NetError.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orv {

class SettingsFileSet;
class SmtpClient;
struct SmtpSettings;

// What the e-mail trial's client is set up with: the dialog keeps it in
// step with the E-mail page, orvctl makes it from the settings files. The
// sender address is also the envelope sender.
struct SmtpClientTemplate {
    std::string host;
    std::string port;
    std::string from;
    std::string reply;
    std::string to;      // as typed: addresses separated by ";"
    std::string subject; // never empty: "i-Orvalis" stands in
    std::string cc;
    std::string bcc;
    int security = 0; // SmtpSecurity
    bool auth = false;
    std::string user{};
    std::string password{};
    std::string caFile{};
};

SmtpClientTemplate smtpClientFromSettings(const SmtpSettings& settings);

// "Connected ?", "Connection...", "Fail", "Sending...", "Send done",
// "Disconnection..." for the progress steps 1 to 6; empty for any other.
std::string emailProgressText(std::intptr_t step);

// Sends the alarm e-mail (in this program always the test e-mail) through
// the SMTP client in steps: connect within the connection limit, the mail,
// QUIT. Every command sent is logged as "> " + line, every reply as
// "# Return: " + line, with the log-in masked; a request that fails as
// "# - State: " + its kind, then "# Error: " + the server's reply code (when
// it answered) + the reason. A refused sender or recipient fails the run;
// failure() then says why, for the dialog's box.
class TSMTPThread : public NetTrialThread<SmtpClient> {
public:
    static constexpr std::chrono::milliseconds kConnectLimit{60000};
    // After the connection no wait is longer than the connection's: a
    // server silent this long (no reply, nothing of the message taken) has
    // gone.
    static constexpr std::chrono::milliseconds kStepIdleLimit = kConnectLimit;

    // Copies the client's settings; a client libcurl cannot give is logged
    // by the run ("SMTP (e-mail) not intialized").
    TSMTPThread(MessageSink* notifyWindow, std::string logPath, const SmtpClientTemplate& client);
    ~TSMTPThread() override;

    const SmtpClientTemplate& client() const { return m_template; }

    void setToList(std::string list) { m_toList = std::move(list); }
    const std::string& toList() const { return m_toList; }
    void setCcList(std::string list) { m_ccList = std::move(list); }
    const std::string& ccList() const { return m_ccList; }
    void setBccList(std::string list) { m_bccList = std::move(list); }
    const std::string& bccList() const { return m_bccList; }
    void setBodyLines(std::vector<std::string> lines) { m_bodyLines = std::move(lines); }
    const std::vector<std::string>& bodyLines() const { return m_bodyLines; }
    void setAddSendDate(bool add) { m_addSendDate = add; }
    bool addSendDate() const { return m_addSendDate; }
    // The pictures to attach (the template's attachment list).
    void setAttachments(std::vector<std::string> paths) { m_attachments = std::move(paths); }
    const std::vector<std::string>& attachments() const { return m_attachments; }

    // Counted on the worker's clock.
    void setConnectLimit(std::chrono::milliseconds limit) { m_connectLimit = limit; }
    // The host name EHLO is built from (default: the system's).
    void setHostName(std::string name) { m_hostName = std::move(name); }

    // Why the run failed; ok when it did not (read after the thread ended).
    const NetError& failure() const { return m_failure; }

protected:
    void execute() override;

private:
    void fail(const NetError& error);
    // The end of a client request: its state line and, when it failed, the
    // error with the server's reply code (a stop needs no explanation).
    void requestDone(const char* state, const NetError& result = {});

    SmtpClientTemplate m_template;
    std::string m_toList;
    std::string m_ccList;
    std::string m_bccList;
    std::vector<std::string> m_bodyLines;
    bool m_addSendDate = false;
    std::vector<std::string> m_attachments;
    std::chrono::milliseconds m_connectLimit = kConnectLimit;
    std::string m_hostName;
    NetError m_failure;
};

// The set-up of a run, shared by the Test button, orvctl and the scanner:
// IsTest, the three address lists, the message text (split into lines at
// CR, LF or CR LF), the date option and the attachments.
void setUpEmailRun(TSMTPThread& worker, const std::string& message, bool addSendDate,
                   std::vector<std::string> attachments, bool isTest);
// The Test button's run (IsTest).
void setUpEmailTest(TSMTPThread& worker, const std::string& message, bool addSendDate,
                    std::vector<std::string> attachments);

// The subject of an alarm e-mail: the configured one, followed by what
// went wrong with the camera when that is the alarm.
std::string alarmSubject(const std::string& subject, const std::string& trouble);

// "LastImage" read again from the pictures file, `known` when it has none.
std::string readLastImage(const SettingsFileSet& files, const std::string& known);
// The test attaches exactly the latest picture, when it exists.
std::vector<std::string> emailTestAttachments(const std::string& lastImage);

} // namespace orv
