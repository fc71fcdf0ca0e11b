/*
 * Runs a Python SMTP peer script as a child process, turning each set option into a command-line
 * flag and waiting for its READY line with the chosen port. For each message the script leaves a
 * tab-separated summary msgN.txt and the raw msgN.eml in the capture folder; message() polls for
 * the summary and parses it into a CapturedMail, and messageCount() counts the summaries. Separate
 * helpers report what the machine lacks to run the peer and build a small test CA with a server
 * certificate through openssl.
 */
#include "SmtpPeer.h"

#include "TempDir.h"

#include "core/platform/Spawn.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace orv::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

fs::path peerScript()
{
    const char* source = std::getenv("ORV_SOURCE_DIR");
    // Without ORV_SOURCE_DIR the script is looked for relative to the current directory.
    return fs::path(source ? source : ".") / "tests" / "peers" / "smtp" / "smtp_peer.py";
}

std::string lower(std::string s)
{
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// "\r" and "\n" written as two characters in the summary come back.
std::string unescaped(const std::string& s)
{
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Only \r and \n are undone; another backslash stays as it is, so a\tb keeps its two
        // characters.
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 'r' || s[i + 1] == 'n')) {
            out += s[i + 1] == 'r' ? '\r' : '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<std::string> splitTabs(const std::string& s)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    // Example: "a\t\tb" gives {"a", "", "b"}; a string with no tab gives one field, and a trailing
    // tab gives an empty last field.
    for (std::size_t tab = s.find('\t'); tab != std::string::npos; tab = s.find('\t', start)) {
        out.push_back(s.substr(start, tab - start));
        start = tab + 1;
    }
    out.push_back(s.substr(start));
    return out;
}

bool run(const std::vector<std::string>& argv, const fs::path& dir)
{
    SpawnRequest request;
    request.argv = argv;
    request.workingDir = dir.string();
    request.searchPath = true;
    const SpawnResult started = spawnProcess(request);
    if (!started.ok())
        return false;
    // The child gets at most 30 s; a failed spawn, no exit code or a nonzero exit all give false.
    const auto code = waitForExit(started.pid, 30000);
    return code && *code == 0;
}

} // namespace

std::optional<std::string> CapturedMail::header(const std::string& name) const
{
    // Names compare without regard to case, and the first matching header wins.
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name))
            return v;
    return std::nullopt;
}

std::vector<std::string> CapturedMail::headerNames() const
{
    std::vector<std::string> names;
    for (const auto& h : headers)
        names.push_back(h.first);
    return names;
}

SmtpPeer::SmtpPeer(const SmtpPeerOptions& options, fs::path captureDir) : m_capture(std::move(captureDir))
{
    fs::create_directories(m_capture);
    // The port is chosen here and passed to the script, which must bind exactly this one.
    m_port = freeLoopbackPort();
    std::vector<std::string> argv = {testPython(),      peerScript().string(), "--port", std::to_string(m_port),
                                     "--capture",       m_capture.string(),    "--mode", options.mode};
    if (!options.cert.empty())
        argv.insert(argv.end(), {"--cert", options.cert.string(), "--key", options.key.string()});
    if (options.requireStartTls)
        argv.push_back("--require-starttls");
    if (!options.auth.empty())
        argv.insert(argv.end(), {"--auth", options.auth});
    if (!options.authMechs.empty())
        argv.insert(argv.end(), {"--auth-mechs", options.authMechs});
    for (const auto& r : options.refuse)
        argv.insert(argv.end(), {"--refuse", r});
    for (const auto& r : options.refuseSender)
        argv.insert(argv.end(), {"--refuse-sender", r});
    if (options.noEhlo)
        argv.push_back("--no-ehlo");
    if (options.silent)
        argv.push_back("--silent");
    if (!options.silentAt.empty())
        argv.insert(argv.end(), {"--silent-at", options.silentAt});
    if (options.stallData)
        argv.push_back("--stall-data");
    if (options.closeData)
        argv.push_back("--close-data");
    if (options.discard)
        argv.push_back("--discard");
    if (options.sizeLimit > 0)
        argv.insert(argv.end(), {"--size-limit", std::to_string(options.sizeLimit)});
    m_process = std::make_unique<PeerProcess>(PeerProcess::Options{.argv = argv});
    // m_ready stays false when the process did not start or never printed READY followed by this
    // port.
    m_ready = m_process->started() && m_process->waitForOutput("READY " + std::to_string(m_port));
}

std::optional<CapturedMail> SmtpPeer::message(int n, std::chrono::milliseconds timeout) const
{
    // Messages are numbered from 1; the summary, not the .eml, marks a message as there.
    const fs::path summary = m_capture / ("msg" + std::to_string(n) + ".txt");
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!fs::exists(summary)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
    CapturedMail mail;
    // When the raw file is missing, raw stays empty while the summary fields still load.
    if (const fs::path raw = m_capture / ("msg" + std::to_string(n) + ".eml"); fs::exists(raw))
        mail.raw = readFile(raw);
    std::istringstream in(readFile(summary));
    for (std::string line; std::getline(in, line);) {
        const auto tab = line.find('\t');
        // Lines without a tab carry no key and are skipped.
        if (tab == std::string::npos)
            continue;
        const std::string key = line.substr(0, tab);
        const std::string value = line.substr(tab + 1);
        if (key == "helo")
            mail.helo = value;
        else if (key == "tls")
            mail.tls = value == "1";
        else if (key == "login")
            mail.login = value;
        else if (key == "mail_from")
            mail.mailFrom = value;
        else if (key == "mail_option")
            mail.mailOptions.push_back(value);
        else if (key == "size")
            mail.size = static_cast<std::size_t>(std::stoull(value));
        else if (key == "rcpt")
            mail.rcpt.push_back(value);
        else if (key == "rcpt_option")
            mail.rcptOptions.push_back(value);
        else if (key == "subject")
            mail.subject = unescaped(value);
        else if (key == "header") {
            const auto fields = splitTabs(value);
            // The first field is the header name; a missing value becomes an empty string.
            mail.headers.emplace_back(fields[0], fields.size() > 1 ? unescaped(fields[1]) : std::string());
        } else if (key == "part") {
            const auto f = splitTabs(value);
            // A part needs exactly five fields, the fifth naming a file in the capture folder that
            // becomes its content; any other count drops it.
            if (f.size() == 5)
                mail.parts.push_back({f[0], f[1], f[2], f[3], readFile(m_capture / f[4])});
        }
    }
    return mail;
}

int SmtpPeer::messageCount() const
{
    int n = 0;
    // Counting stops at the first missing summary, so a gap hides every later message.
    while (fs::exists(m_capture / ("msg" + std::to_string(n + 1) + ".txt")))
        ++n;
    return n;
}

std::optional<std::string> SmtpPeer::unavailable()
{
    if (!programAvailable(testPython()))
        return testPython() + " is missing";
    // Importing aiosmtpd in a throwaway interpreter shows whether the peer's library is installed.
    if (!run({testPython(), "-c", "import aiosmtpd"}, fs::temp_directory_path()))
        return "aiosmtpd is missing (python3-aiosmtpd)";
    return std::nullopt;
}

std::optional<TestCertificates> makeTestCertificates(const fs::path& dir, const std::string& serverName)
{
    if (!programAvailable("openssl"))
        return std::nullopt;
    fs::create_directories(dir);
    // With the name localhost the certificate also covers 127.0.0.1.
    writeFile(dir / "server.ext", "subjectAltName=DNS:" + serverName +
                                      (serverName == "localhost" ? ",IP:127.0.0.1" : "") +
                                      "\nbasicConstraints=CA:FALSE\n"
                                      "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
    // Both keys are prime256v1 EC keys, written without a passphrase because of -nodes.
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    std::vector<std::string> ca = {"openssl", "req", "-x509"};
    ca.insert(ca.end(), ec.begin(), ec.end());
    // The CA is self-signed, valid for two days and limited to signing certificates and revocation
    // lists.
    ca.insert(ca.end(), {"-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Orv Test CA",
                         "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                         "keyUsage=critical,keyCertSign,cRLSign"});
    std::vector<std::string> csr = {"openssl", "req"};
    csr.insert(csr.end(), ec.begin(), ec.end());
    csr.insert(csr.end(), {"-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=" + serverName});
    // The server certificate is signed by the CA with the extensions file; -CAcreateserial makes
    // the serial file the CA needs.
    const std::vector<std::string> sign = {"openssl", "x509",      "-req",       "-in",   "server.csr", "-CA",
                                           "ca.pem",  "-CAkey",    "ca.key",     "-CAcreateserial",     "-out",
                                           "server.pem", "-days",  "2",          "-extfile", "server.ext"};
    // The steps short-circuit in order, so the first failing openssl run gives nullopt and any
    // files already written stay in dir.
    if (!run(ca, dir) || !run(csr, dir) || !run(sign, dir))
        return std::nullopt;
    return TestCertificates{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
}

} // namespace orv::test
