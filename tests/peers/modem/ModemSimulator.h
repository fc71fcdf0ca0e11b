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

namespace orv::test {

// A Class 2 fax modem on the master side of a pseudo-terminal: the
// component under test opens devicePath() as its serial port. It echoes
// and answers commands by its script, waits for DC2 before starting the
// page data, honours the DTE's data up to DLE ETX and keeps every page.
class ModemSimulator {
public:
    explicit ModemSimulator(ModemScript script = {});
    ~ModemSimulator();
    ModemSimulator(const ModemSimulator&) = delete;
    ModemSimulator& operator=(const ModemSimulator&) = delete;

    const std::string& devicePath() const { return m_path; }
    // The simulator's own descriptor on the terminal, to look at the
    // settings the component gave it.
    int slaveFd() const { return m_slave; }

    // Command lines received, without their carriage return.
    std::vector<std::string> commands() const;
    // Page data between the data start and DLE ETX, DLE doubling undone.
    std::vector<std::string> pages() const;
    // Data of a page that has not ended (yet).
    std::string openPage() const;
    // Page bytes that arrived while the simulator held the DTE with XOFF
    // (after a short settling time).
    long bytesWhileHeld() const;
    // DLE followed by something else than DLE or ETX inside page data.
    int strayDles() const;

    // Raw bytes to the component, outside any script.
    void send(std::string_view bytes);
    // Blocks until the predicate over the received commands holds.
    bool waitFor(const std::function<bool(const ModemSimulator&)>& ready, std::chrono::milliseconds timeout) const;
    bool waitForCommand(std::string_view prefix, std::chrono::milliseconds timeout) const;
    bool waitForPages(std::size_t count, std::chrono::milliseconds timeout) const;

private:
    enum class Mode { Command, AwaitDc2, Data };

    void run();
    void onByte(std::uint8_t byte);
    void onCommand(const std::string& line);
    void answer(const std::vector<std::string>& lines);
    void writeRaw(std::string_view bytes);

    ModemScript m_script;
    std::string m_path;
    int m_master = -1;
    int m_slave = -1;
    int m_wake = -1;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::mutex m_writeMutex;
    bool m_stop = false;
    std::uint64_t m_version = 0;
    Mode m_mode = Mode::Command;
    std::string m_line;
    std::vector<std::string> m_commands;
    std::vector<std::string> m_pages;
    std::string m_page;
    bool m_dle = false;
    int m_strayDles = 0;
    long m_pageBytes = 0;
    bool m_fdtSeen = false;
    std::size_t m_pageResult = 0;
    bool m_held = false;
    bool m_xoffDone = false;
    std::chrono::steady_clock::time_point m_heldSince;
    long m_bytesWhileHeld = 0;

    std::thread m_thread;
};

} // namespace orv::test
