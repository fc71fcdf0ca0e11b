#pragma once

#include "ModemScript.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct termios;

namespace orv::test {

// A Class 2 fax modem on the master side of a pseudo-terminal: the
// component under test opens devicePath() as its serial port.
//
// It keeps a modem's state: the service class (ATD only in class 2), the
// echo and the result codes (E, V and Q; ATZ brings the stored profile
// back), the call (+FDT and +FET only during one, a refused page keeps it,
// +FK and ATH end it, any character ends a dial that has no answer yet),
// and the port's line: closing the port drops DTR, which hangs up a call.
// After CONNECT it sends XON on its own, takes every byte up to DLE ETX as
// page data, as a real modem does (so a byte in front of the first EOL
// shows), and checks the time of every coded line against the scan time
// and rate of the +FDCS it announced.
class ModemSimulator {
public:
    explicit ModemSimulator(ModemScript script = {});
    ~ModemSimulator();
    ModemSimulator(const ModemSimulator&) = delete;
    ModemSimulator& operator=(const ModemSimulator&) = delete;

    const std::string& devicePath() const { return m_path; }
    // The settings the component gave the terminal; false when unreadable.
    bool terminalSettings(termios& settings) const;

    // Command lines received, without their carriage return.
    std::vector<std::string> commands() const;
    // Page data between CONNECT and DLE ETX, DLE doubling undone.
    std::vector<std::string> pages() const;
    // Data of a page that has not ended (yet, or ever).
    std::string openPage() const;
    // Page bytes that arrived while the simulator held the DTE with XOFF
    // (after a short settling time).
    long bytesWhileHeld() const;
    // DLE followed by something else than DLE or ETX inside page data.
    int strayDles() const;
    // The bytes of ended pages that came before the page's first EOL (zero
    // fill aside): whatever the DTE wrote there went on the line as data.
    std::string bytesBeforeFirstEol() const;
    // Coded lines of ended pages, and those shorter than the minimum scan
    // time at the negotiated rate, with a description of the first one.
    long codedLines() const;
    long shortLines() const;
    std::string firstShortLine() const;
    // How often the DTE closed the port, and how often that dropped a call
    // (or page data) the modem still had.
    int lineDrops() const;
    int callsDropped() const;
    bool inCall() const;

    // Raw bytes to the component, outside any script.
    void send(std::string_view bytes);
    // The far end hangs up with this cause: the call ends, the page data
    // with it.
    void hangUp(int cause);
    // Blocks until the predicate holds.
    bool waitFor(const std::function<bool(const ModemSimulator&)>& ready, std::chrono::milliseconds timeout) const;
    bool waitForCommand(std::string_view prefix, std::chrono::milliseconds timeout) const;
    bool waitForPages(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    enum class Mode { Command, Data };
    enum class Call { None, Dialling, Up };

    void run();
    void onByte(std::uint8_t byte);
    void onCommand(const std::string& line);
    void onBasicCommands(const std::string& command);
    void onDial();
    void onPageStart();
    void onPageEnd(std::unique_lock<std::mutex>& lock);
    void onPageResult(const std::string& command);
    void onLineDropped();
    void checkLineTimes(const std::string& page);
    void answer(const std::vector<std::string>& lines);
    void writeRaw(std::string_view bytes);
    // One piece of the garbage stream, as much as the line takes now.
    void streamSome();
    void changed();

    ModemScript m_script;
    std::string m_path;
    int m_master = -1;
    int m_wake = -1;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::mutex m_writeMutex;
    bool m_stop = false;
    std::uint64_t m_version = 0;
    bool m_lineClosed = false;
    Mode m_mode = Mode::Command;
    Call m_call = Call::None;
    int m_class = 0;
    bool m_echo = true;
    bool m_verbose = true;
    bool m_quiet = false;
    bool m_discardLine = false;
    bool m_streaming = false;
    std::string m_line;
    std::vector<std::string> m_commands;
    int m_fdtCount = 0;
    bool m_pagePending = false;
    std::string m_negotiated;
    std::vector<std::string> m_pages;
    std::string m_page;
    bool m_dle = false;
    int m_strayDles = 0;
    std::string m_beforeFirstEol;
    long m_pageBytes = 0;
    std::size_t m_pageResult = 0;
    bool m_held = false;
    bool m_xoffDone = false;
    std::chrono::steady_clock::time_point m_heldSince;
    long m_bytesWhileHeld = 0;
    long m_codedLines = 0;
    long m_shortLines = 0;
    std::string m_firstShortLine;
    int m_lineDrops = 0;
    int m_callsDropped = 0;

    std::thread m_thread;
};

} // namespace orv::test
