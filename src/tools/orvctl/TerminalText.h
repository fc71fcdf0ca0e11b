#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

namespace orv::tools {

// What orvctl prints reaches a terminal, and much of it comes from outside:
// server replies, the version file, settings values, file names. A terminal
// obeys some bytes as commands (ESC sequences retitle the window or clear
// the screen; NUL, C1 controls, bytes that are not UTF-8 do worse), so every
// such byte is shown escaped as "\xHH". Valid UTF-8 text and the line feeds
// orvctl writes to end its lines pass unchanged. Placed in front of the
// standard streams, it covers everything printed.
class TerminalSafeBuffer : public std::streambuf {
public:
    explicit TerminalSafeBuffer(std::streambuf* target) : m_target(target) {}
    ~TerminalSafeBuffer() override;
    TerminalSafeBuffer(const TerminalSafeBuffer&) = delete;
    TerminalSafeBuffer& operator=(const TerminalSafeBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize size) override;
    int sync() override;

private:
    void put(unsigned char c);
    void escape(unsigned char c);
    void escapePending();

    std::streambuf* m_target;
    std::string m_pending;     // the bytes of an unfinished UTF-8 sequence
    std::size_t m_missing = 0; // continuation bytes it still needs
};

} // namespace orv::tools
