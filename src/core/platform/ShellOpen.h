#pragma once

#include <stdexcept>
#include <string>

namespace orv {

// The shell's reason for a failed open, as a text the user reads.
std::string ShellErrorText(int code);

// A failed open. what(): "Error" + code + " on open request" + "\r" + file
// + "\r\r" + ShellErrorText(code).
class ShellOpenError : public std::runtime_error {
public:
    ShellOpenError(int code, const std::string& file);
    int code() const { return m_code; }

private:
    int m_code;
};

// Opens a file with the desktop's default handler, or starts it when it is
// an executable program (with the parameters, in the folder). Failures map
// to the shell codes: 2 file not found, 3 folder not found, 5 no access,
// 31 no handler for the file.
class ShellOpener {
public:
    // Not explicit, so that a struct holding one can be initialised from {}.
    ShellOpener() : ShellOpener("xdg-open") {}
    // opener: the desktop's "open this file" command.
    explicit ShellOpener(std::string opener, int waitMs = 1000)
        : m_opener(std::move(opener)), m_waitMs(waitMs)
    {
    }
    // Throws ShellOpenError.
    void open(const std::string& file, const std::string& params = {}, const std::string& folder = {}) const;

private:
    std::string m_opener;
    int m_waitMs; // how long a failing opener is waited for
};

// With the default opener.
void ShellOpen(const std::string& file, const std::string& params = {}, const std::string& folder = {});

} // namespace orv
