#pragma once

#include "CurlTransfer.h"
#include "FtpConnection.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv {

// How the connection to the FTP server is protected ("Security" of the FTP
// settings, same numbers).
enum class FtpSecurity {
    None = 0,        // plain FTP
    ExplicitTls = 1, // "AUTH TLS" first, required; data connections protected too
    ImplicitTls = 2, // TLS from the first byte (FTPS, usually port 990)
};

struct FtpAccount {
    std::string host;
    std::string port; // as typed; digits only
    std::string user;
    std::string password;
    FtpSecurity security = FtpSecurity::None;
    // Passive mode: we open the data connections (EPSV, then PASV); active
    // mode: the server connects back to us (EPRT, then PORT).
    bool passive = true;
    std::string caFile; // extra trusted CAs (PEM), optional
    FtpConnectionSettings connection{};
};

// The client's states, numbered and named as the trial's log shows them.
enum class FtpState {
    NotConnected = 0,
    Ready = 1,
    ServiceReady = 2,
    DnsLookup = 3,
    Connected = 4,
    Abort = 5,
    ServiceCanceled = 6,
    WaitingAuthentication = 7,
    WaitingResponse = 8,
};
// "Not connected", "Ready", ... "Waiting response"; "Unknow" for others.
const char* ftpStateText(int state);

// The operations the trial runs, numbered as the client numbers its
// requests.
enum class FtpRequest {
    Cwd = 4,
    Connect = 5,
    Quit = 15,
    Put = 18,
    Abort = 21,
};
// "CwdAsync", "ConnectAsync", "QuitAsync", "PutAsync", "RqAbort";
// "Unknow" for others.
const char* ftpRequestName(int request);

// Why active mode cannot work with this connection, as a sentence for the
// user; empty when it can. The client then uses passive mode.
std::string ftpActiveModeBlocker(FtpConnectionType type, FtpSecurity security);
// Why this protection cannot go over this connection; empty when it can.
// The client refuses such settings (it never falls back to plain FTP).
std::string ftpSecurityBlocker(FtpConnectionType type, FtpSecurity security);

// The client the FTP trial drives, in steps on one control connection:
// connect() = greeting, (AUTH TLS, PBSZ, PROT P,) USER, PASS; then
// changeDirectory() (CWD with the folder exactly as given), put() (one STOR
// per file, in the current folder, under exactly the given name), quit();
// abort() drops the connection at once. Commands and replies reach the
// trace handler line by line, the password line as "PASS ?????? (hiden)".
//
// Connection types: direct; a classic FTP proxy ("Proxy": the session goes
// to the proxy, which is logged in to as "user@host", with ":port" when the
// port is not 21); SOCKS 4, 4a and 5 (with the user code, or user and
// password for SOCKS 5, when authentication is on).
class FtpClient {
public:
    using TraceHandler = CurlTransfer::TraceHandler;

    FtpClient();
    ~FtpClient();
    // The transfer's callbacks point here.
    FtpClient(const FtpClient&) = delete;
    FtpClient& operator=(const FtpClient&) = delete;

    CurlTransfer& transfer() { return m_transfer; }
    void setTraceHandler(TraceHandler handler) { m_transfer.setTraceHandler(std::move(handler)); }
    // true when the session opens (at the first reply: the greeting), false
    // when the connection closes.
    void setSessionHandler(std::function<void(bool connected)> handler) { m_session = std::move(handler); }
    void setStateHandler(std::function<void(FtpState state)> handler) { m_stateHandler = std::move(handler); }
    // The bytes of the running put sent so far.
    void setProgressHandler(std::function<void(std::uint64_t sent)> handler) { m_progress = std::move(handler); }

    NetError connect(const FtpAccount& account, const TransferLimits& limits);
    NetError changeDirectory(const std::string& folder, const TransferLimits& limits);
    NetError put(const std::string& localPath, const std::string& remoteName, const TransferLimits& limits);
    NetError quit(const TransferLimits& limits);
    void abort();

    // The control connection is open.
    bool connected() const;
    FtpState state() const { return m_state; }
    // The data connection mode of the last connect(): false only when active
    // mode was asked for and can work.
    bool passive() const { return m_passive; }

private:
    std::string filterTrace(TraceDirection direction, const std::string& line);
    void setState(FtpState state);
    // Runs one step on the session's URL with the path "/" + name.
    NetError step(const std::string& name, const TransferLimits& limits);
    // The state after a step: ready while the connection is open.
    void settle();
    NetError setUpConnection(const FtpAccount& account, std::string& host, int& port, std::string& user);

    struct UrlDeleter {
        void operator()(CURLU* url) const { curl_url_cleanup(url); }
    };
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    std::unique_ptr<CURLU, UrlDeleter> m_url;
    CurlTransfer m_transfer;
    std::function<void(bool)> m_session;
    std::function<void(FtpState)> m_stateHandler;
    std::function<void(std::uint64_t)> m_progress;
    FtpState m_state = FtpState::NotConnected;
    bool m_sessionOpen = false;
    bool m_passive = true;
    std::unique_ptr<std::FILE, FileCloser> m_upload;
};

// What the trial's log says about the network library, in place of the
// sockets library's version, description and status: libcurl's version
// (major.minor), its full version text, and whether it has TLS (FTPS) and
// SOCKS.
std::vector<std::string> networkLibraryLines();

// Why a step failed, as one sentence that starts with what was refused
// ("Login refused: ", "Folder refused: ", "Upload refused: ", "Certificate
// not trusted: ", "Proxy or SOCKS server refused: ", "Time-out: "...) and
// goes on with the server's answer or the library's reason. throughProxy:
// the connection goes through a proxy or SOCKS server.
std::string ftpFailureText(FtpRequest request, const NetError& error, const std::string& folder, bool throughProxy);
// A hint for the user that goes with a failure we recognise; empty
// otherwise.
std::string ftpFailureHint(FtpRequest request, const NetError& error, bool throughProxy);

} // namespace orv
