#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// The name the single-instance lock is formed from, the same in the dialog
// and the scanner, and the refusal either shows while the other runs.
inline constexpr const char* kInstanceName = "i-Orvalis";
inline constexpr const char* kAlreadyInUseText = "\"i-Orvalis\" or \"Setup i-Orvalis\"\ralready in use";

// "i-Orvalis" -> "I_ORVALIS": upper case, every character other than a
// digit, an ASCII letter or "_" replaced by "_". The scanner forms the same.
std::string instanceLockName(std::string_view name);

// The user's runtime directory, where the lock and the request socket live:
// XDG_RUNTIME_DIR (the session's own folder); without it
// privateRuntimeDir("/tmp", home), so that another user's files in /tmp can
// neither block a start nor let a second copy through.
std::string userRuntimeDir();
// base + "/i-Orvalis-" + uid, created owner-only and used only when it is a
// folder (not a link) of ours that nobody else may enter; when someone else
// holds that name, home + "/.i-Orvalis/" + host name, made the same way.
// "" when neither can be had: the program then runs as the only copy.
std::string privateRuntimeDir(const std::string& base, const std::string& home);

// The single-instance lock shared with the scanner: an advisory lock on a
// file named after the lock name in the runtime directory, held for as long
// as the object lives. The system drops it when a process dies, so a crashed
// copy never blocks the next start.
class SingleInstance {
public:
    explicit SingleInstance(std::string_view name, const std::string& dir = userRuntimeDir());
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when another process holds the lock. When the lock file cannot
    // be opened at all, we behave as the only copy.
    bool anotherRunning() const { return m_another; }

private:
    int m_fd = -1;
    bool m_another = false;
};

// The "bring yourself to the front" request between copies, over a local
// socket named after the message ("WM_Orvalis") in the runtime directory.
class InstanceChannel {
public:
    static constexpr const char* MessageName = "WM_Orvalis";

    // The running copy: listens for requests. Only the lock holder may
    // listen (it replaces a stale socket). fd() is -1 when listening failed.
    explicit InstanceChannel(const std::string& dir = userRuntimeDir());
    ~InstanceChannel();
    InstanceChannel(const InstanceChannel&) = delete;
    InstanceChannel& operator=(const InstanceChannel&) = delete;

    int fd() const { return m_fd; }
    // Answers a command line (without its prefix) with a text of one or
    // more lines.
    using CommandHandler = std::function<std::string(const std::string& command)>;
    // Accepts one pending request. The "come to the front" request is
    // answered with our process id (true returned); a command ("CMD " +
    // text, from sendCommand) with the handler's answer, or "unknown" when
    // there is no handler (false returned).
    bool acceptRequest(const CommandHandler& commands = {});

    // The second copy: asks the running one to come to the front and waits
    // at most timeoutMs for its answer. True when it answered.
    static bool sendRequest(const std::string& dir = userRuntimeDir(), int timeoutMs = 2000);
    // A command to the running copy (orvctl scan status); its answer, or
    // nothing when no copy listens or none answered within timeoutMs.
    static std::optional<std::string> sendCommand(const std::string& command,
                                                  const std::string& dir = userRuntimeDir(), int timeoutMs = 2000);

private:
    std::string m_path;
    int m_fd = -1;
};

} // namespace orv
