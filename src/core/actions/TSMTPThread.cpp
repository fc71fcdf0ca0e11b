/*
 * Sends one alarm or test e-mail over SMTP on a worker thread. The constructor copies the client
 * template, and setUpEmailRun fills in the lists, body, date flag and attachments. execute then
 * builds the recipients, headers and text, connects if needed, sends and quits. It logs each step
 * and posts WM_EMAIL_PROGRESS codes 1 to 6 and one end message. Every client call holds the
 * action's lock when there is one, and terminateRequested is checked between the steps. Free
 * helpers map the settings to a template, name the progress steps, build alarm subjects and pick
 * the test attachment.
 */
#include "TSMTPThread.h"

#include "core/base/Version.h"
#include "core/net/MailText.h"
#include "core/net/SmtpClient.h"
#include "core/platform/AtomicFile.h"
#include "core/settings/Settings.h"

#include <filesystem>
#include <mutex>
#include <optional>

namespace orv {

namespace {

constexpr const char* kDefaultSubject = "i-Orvalis";
// The application's title and version, as every alarm e-mail names them.
const std::string kMailerComment = std::string("Comments: Send from i-Orvalis Setup ") + kProgramVersion;

// Strips every byte up to and including ' ' (spaces and control characters) from both ends. The
// unsigned char cast keeps bytes above 127. For example, " a@b\t" gives "a@b", and an all-blank
// string gives "".
std::string trimmed(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ')
        --e;
    return s.substr(b, e - b);
}

} // namespace

// Copies every field as it is, except that an empty subject becomes the default subject.
SmtpClientTemplate smtpClientFromSettings(const SmtpSettings& s)
{
    SmtpClientTemplate c;
    c.host = s.host;
    c.port = s.port;
    c.from = s.from;
    c.reply = s.reply;
    c.to = s.to;
    c.subject = s.subject.empty() ? kDefaultSubject : s.subject;
    c.cc = s.cc;
    c.bcc = s.bcc;
    c.security = s.security;
    c.auth = s.auth;
    c.user = s.user;
    c.password = s.password;
    c.caFile = s.caFile;
    return c;
}

// Steps 1 to 6 index the table from zero, so 3 gives "Fail"; 0, negative values or values above 6
// give "".
std::string emailProgressText(std::intptr_t step)
{
    static constexpr const char* kTexts[] = {"Connected ?", "Connection...", "Fail",
                                             "Sending...",  "Send done",     "Disconnection..."};
    return step >= 1 && step <= 6 ? kTexts[step - 1] : "";
}

// The host name is read once here and later feeds both the HELO name and the Message-ID.
TSMTPThread::TSMTPThread(MessageSink* notifyWindow, std::string logPath, const SmtpClientTemplate& client)
    : NetTrialThread(notifyWindow, WorkerKind::Email, std::move(logPath)), m_template(client),
      m_hostName(systemHostName())
{
}

// Terminates and joins the thread first, so execute never runs while the members are being
// destroyed.
TSMTPThread::~TSMTPThread() { terminateAndJoin(); }

// The error is stored before the end is posted, so whoever handles the end message can read it.
void TSMTPThread::fail(const NetError& error)
{
    m_failure = error;
    postEnd(false);
}

// Aborted results are not logged at all. Otherwise the state is logged, and on an error a second
// line follows, prefixed with the reply code when it is nonzero: code 550 gives "# Error: 550 "
// plus the reason.
void TSMTPThread::requestDone(const char* state, const NetError& result)
{
    if (result.kind == NetErrorKind::Aborted)
        return;
    writeLogLine(std::string("# - State: ") + state);
    if (!result.ok())
        writeLogLine("# Error: " + (result.replyCode ? std::to_string(result.replyCode) + " " : std::string()) +
                     result.reason());
}

void TSMTPThread::execute()
{
    openActivityLog();
    // Without a client, the job fails before any progress message is posted.
    if (!m_client) {
        writeLogLine("SMTP (e-mail) not intialized");
        fail(makeNetError(NetErrorKind::Failed, "The mail client could not be created"));
        return;
    }
    attachClient();
    SmtpClient& client = *m_client;
    // Sent lines are logged with "> ", received lines with "# Return: ", and any other direction
    // is dropped.
    client.setTraceHandler([this](TraceDirection direction, const std::string& line) {
        if (direction == TraceDirection::Sent)
            writeLogLine("> " + line);
        else if (direction == TraceDirection::Received)
            writeLogLine("# Return: " + line);
    });
    client.setSessionHandler([this](bool open) { writeLogLine(open ? "# Session connected" : "# Session closed"); });
    // Every call into the client holds the action's lock.
    const auto locked = [this](auto&& call) {
        std::unique_lock<WorkerLock> hold;
        if (lock())
            hold = std::unique_lock<WorkerLock>(*lock());
        return call();
    };

    std::string subject = m_template.subject.empty() ? kDefaultSubject : m_template.subject;
    std::vector<std::string> body = m_bodyLines;
    std::vector<std::string> attached;
    // A test marks the subject and, if there are attachments, adds a heading to the body; the file
    // names are appended below it.
    if (isTest()) {
        writeLogLine("# SENDING TEST");
        subject = "SENDING TEST: " + subject;
        if (!m_attachments.empty()) {
            writeLogLine("# Picture for test:");
            body.emplace_back();
            body.emplace_back("PS.: Picture for test:");
        }
    }
    // Paths that are not regular files are skipped without a log line, so they are neither
    // attached nor listed.
    for (const auto& path : m_attachments) {
        if (!isRegularFile(path))
            continue;
        attached.push_back(path);
        if (isTest()) {
            writeLogLine(path);
            body.push_back(std::filesystem::path(path).filename().string());
        }
    }
    // The same date text goes into both the body and the log.
    if (m_addSendDate) {
        const std::string now = activityLog().dateText();
        body.emplace_back();
        body.push_back("Send on  " + now);
        writeLogLine("# Add date to the message: " + now);
    }

    // Empty pieces (a trailing ";") are no addresses.
    std::vector<std::string> recipients;
    const std::pair<const std::string*, const char*> lists[] = {{&m_toList, "# Request send to: "},
                                                                {&m_ccList, "# Request send copy to: "},
                                                                {&m_bccList, "# Request send invisible copy to: "}};
    for (const auto& [list, prefix] : lists) {
        std::size_t start = 0;
        // Using "<=" lets the piece after the last ';' be read; find's npos is clamped to the
        // size. For example, "a; b;" yields "a", then "b" after trimming, then an empty piece that
        // is skipped; start then becomes size + 1 and the loop ends. An empty list yields one
        // empty piece and no address.
        while (start <= list->size()) {
            const std::size_t end = std::min(list->find(';', start), list->size());
            const std::string piece = trimmed(list->substr(start, end - start));
            if (!piece.empty()) {
                recipients.push_back(piece);
                writeLogLine(prefix + piece);
            }
            start = end + 1;
        }
    }

    // The HELO name is derived from the sender address and the host name, and is used both for the
    // Message-ID and for the session greeting.
    const std::string heloName = heloNameFor(m_template.from, m_hostName);
    SmtpMessage message;
    message.sender = m_template.from;
    message.recipients = recipients;
    message.headers = {"Date: " + rfc5322Date(clock().local()),
                       "Priority: Urgent",
                       "X-Priority: 1 (High)",
                       "Importance: high",
                       "X-MSMail-Priority: High",
                       kMailerComment,
                       "Message-ID: " + newMessageId(heloName),
                       addressHeader("From", m_template.from)};
    // To comes from the template but Cc from m_ccList; Bcc addresses are only recipients and never
    // appear in a header.
    if (!m_template.to.empty())
        message.headers.push_back(addressHeader("To", m_template.to));
    if (!m_ccList.empty())
        message.headers.push_back(addressHeader("Cc", m_ccList));
    if (!m_template.reply.empty())
        message.headers.push_back(addressHeader("Reply-To", m_template.reply));
    message.headers.push_back("Subject: " + encodeHeaderText(subject));
    // Every body line, the last one included, ends with CRLF.
    for (const auto& line : body)
        message.text += line + "\r\n";
    // The charset and transfer encoding are chosen from the finished text, so every line is
    // already in it.
    const TextEncoding encoding = chooseTextEncoding(message.text);
    message.textCharset = encoding.charset;
    message.textEncoding = encoding.encoding;
    message.attachments = attached;

    SmtpAccount account;
    account.host = m_template.host;
    account.port = m_template.port;
    account.security = static_cast<SmtpSecurity>(m_template.security);
    account.auth = m_template.auth;
    account.user = m_template.user;
    account.password = m_template.password;
    account.caFile = m_template.caFile;
    account.heloName = heloName;

    // A termination ends the job as unsuccessful without setting m_failure.
    if (terminateRequested()) {
        postEnd(false);
        return;
    }
    writeLogLine("# Ready");
    post(WM_EMAIL_PROGRESS, 1, 0);
    // A client that is already connected skips the connection step and its progress code 2.
    if (!locked([&] { return client.connected(); })) {
        writeLogLine("# Request connection to " + m_template.host);
        post(WM_EMAIL_PROGRESS, 2, 0);
        const NetError connected = locked([&] { return client.connect(account, {m_connectLimit, {}}); });
        if (!connected.ok()) {
            // A timeout logs only the fixed timeout line, not the state and error lines.
            if (connected.kind == NetErrorKind::TimedOut)
                writeLogLine("# Timeout 1mn !");
            else
                requestDone("Connection...", connected);
            writeLogLine("# Fail to connect !");
            // The session is aborted before progress code 3 and the failure are posted.
            locked([&] { client.abort(); });
            post(WM_EMAIL_PROGRESS, 3, 0);
            fail(connected);
            return;
        }
        requestDone("Connection...");
    }
    writeLogLine("# Connection OK...");

    if (terminateRequested()) {
        postEnd(false);
        return;
    }
    // EHLO (or HELO) went with the connection: its answer is logged above.
    writeLogLine("# Ready");
    requestDone("Helo...");

    if (terminateRequested()) {
        postEnd(false);
        return;
    }
    writeLogLine("# Ready");
    post(WM_EMAIL_PROGRESS, 4, 0);
    // Only the idle limit per step is set for the send, with no connection limit.
    const NetError sent = locked([&] { return client.send(message, {{}, kStepIdleLimit}); });
    if (!sent.ok()) {
        requestDone("Sending mail...", sent);
        writeLogLine("# Fail to send message");
        locked([&] { client.abort(); });
        post(WM_EMAIL_PROGRESS, 3, 0);
        fail(sent);
        return;
    }
    requestDone("Sending mail...");
    post(WM_EMAIL_PROGRESS, 5, 0);
    writeLogLine("# Ready");
    if (terminateRequested()) {
        postEnd(false);
        return;
    }

    // The job still ends with success when the server has already dropped the session; only "# Not
    // connected" is logged.
    if (locked([&] { return client.connected(); })) {
        writeLogLine("# Request to disconnect...");
        post(WM_EMAIL_PROGRESS, 6, 0);
        const NetError quit = locked([&] { return client.quit({{}, kStepIdleLimit}); });
        if (!quit.ok()) {
            requestDone("Disconnection...", quit);
            writeLogLine("# Fail to disconnect !");
            locked([&] { client.abort(); });
            post(WM_EMAIL_PROGRESS, 3, 0);
            fail(quit);
            return;
        }
        requestDone("Disconnection...");
        writeLogLine("# Disconnected");
    } else {
        writeLogLine("# Not connected");
    }
    writeLogLine("# End with success");
    postEnd(true);
}

// The To, Cc and Bcc lists come from the worker's own client template, and the message is split
// into body lines.
void setUpEmailRun(TSMTPThread& worker, const std::string& message, bool addSendDate,
                   std::vector<std::string> attachments, bool isTest)
{
    worker.setIsTest(isTest);
    worker.setToList(worker.client().to);
    worker.setCcList(worker.client().cc);
    worker.setBccList(worker.client().bcc);
    worker.setBodyLines(splitLogLines(message));
    worker.setAddSendDate(addSendDate);
    worker.setAttachments(std::move(attachments));
}

void setUpEmailTest(TSMTPThread& worker, const std::string& message, bool addSendDate,
                    std::vector<std::string> attachments)
{
    setUpEmailRun(worker, message, addSendDate, std::move(attachments), true);
}

// An empty subject falls back to the default; for example, ("", "Door") gives "i-Orvalis - Door",
// and an empty trouble returns the base subject alone.
std::string alarmSubject(const std::string& subject, const std::string& trouble)
{
    const std::string base = subject.empty() ? kDefaultSubject : subject;
    return trouble.empty() ? base : base + " - " + trouble;
}

// Reads LastImage from the setup section of the image settings file, returning known when the key
// is absent.
std::string readLastImage(const SettingsFileSet& files, const std::string& known)
{
    return ProfileFile::load(files[SettingsFile::Image]).readString(kSetupSection, "LastImage", known);
}

// Returns a single attachment only when the path names a regular file, and otherwise none.
std::vector<std::string> emailTestAttachments(const std::string& lastImage)
{
    if (isRegularFile(lastImage))
        return {lastImage};
    return {};
}

} // namespace orv
