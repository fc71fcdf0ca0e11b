/*
 * Simulates a fax modem on a pseudo-terminal: the DTE opens the terminal at m_path, while a
 * background thread started by the constructor polls the master and an eventfd. In command mode,
 * bytes are gathered into lines and handled by onCommand, which answers from the ModemScript or
 * from built-in Hayes and class 2 logic. After +FDT and CONNECT, bytes are DLE-unstuffed into a
 * page until DLE ETX, and onPageEnd checks the page's T.4 line times. State is shared under
 * m_mutex, writes to the master are serialised by m_writeMutex, and every change bumps m_version
 * so that test threads in waitFor wake and re-check their predicates.
 */
#include "ModemSimulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace orv::test {

namespace {

// In page data, DLE DLE stands for one DLE byte and DLE ETX ends the page; XON and XOFF are the
// flow-control bytes the modem sends to the DTE.
constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kEtx = 0x03;
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;
// Bytes the DTE had already written when XOFF went out may still arrive.
constexpr auto kXoffSettle = std::chrono::milliseconds(60);
// While nobody has the port open the master only reports the hang-up;
// this often the simulator looks whether the port was opened again.
constexpr int kClosedLineCheckMs = 10;

// ASCII only, so commands and script prefixes are matched without regard to case.
std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The number at s[i] (0 when there is none); i moves past it.
int numberAt(const std::string& s, std::size_t& i)
{
    // Stops taking digits once the value reaches 100000, so int cannot overflow; any further
    // digits stay at i for the caller.
    int n = 0;
    while (i < s.size() && isDigit(s[i]) && n < 100000)
        n = n * 10 + (s[i++] - '0');
    return n;
}

// Field k (from 1) of a +F response's parameters, or -1 when it is empty.
int field(const std::string& response, int k)
{
    // Example: for "+FDCS:1,5,0,2,0,0,0,0" and k=2, parsing starts after the colon at index 6,
    // skips to the first comma at 7, and reads 5 at index 8. Without a colon, fields count from
    // the start of the string.
    std::size_t i = response.find(':');
    i = i == std::string::npos ? 0 : i + 1;
    for (int f = 1; f < k; ++f) {
        i = response.find(',', i);
        if (i == std::string::npos)
            return -1;
        ++i;
    }
    while (i < response.size() && response[i] == ' ')
        ++i;
    if (i >= response.size() || !isDigit(response[i]))
        return -1;
    return numberAt(response, i);
}

// T.30's minimum scan-line times (ms) by the ST code, normal and fine
// resolution, and the rates of the BR code; a modem that announced
// fewer parameters is held to the longest time and the highest rate.
int minimumLineBits(const std::string& fdcs)
{
    // Example: "+FDCS:0,3,0,2,0,0,0,7" gives normal resolution, BR 3 = 9600 bit/s and ST 7 = 40
    // ms, so 40 × 9600 / 1000 = 384 bits. The default script's ST 0 gives 0, and an empty string
    // also gives 0, which disables the check.
    static const int normal[8] = {0, 5, 10, 10, 20, 20, 40, 40};
    static const int fine[8] = {0, 5, 5, 10, 10, 20, 20, 40};
    static const int rate[6] = {2400, 4800, 7200, 9600, 12000, 14400};
    if (fdcs.empty())
        return 0;
    const int vr = field(fdcs, 1);
    const int br = std::clamp(field(fdcs, 2) < 0 ? 5 : field(fdcs, 2), 0, 5);
    const int st = std::clamp(field(fdcs, 8) < 0 ? 7 : field(fdcs, 8), 0, 7);
    const int ms = vr == 0 ? normal[st] : fine[st];
    return ms * rate[br] / 1000;
}

// The number of a result code (V0), or -1 for information text.
int resultNumber(const std::string& line)
{
    // Only exact matches count, so lines such as "+FCON" are information text that Q1 does not
    // suppress.
    static const std::pair<const char*, int> kCodes[] = {{"OK", 0},          {"CONNECT", 1}, {"RING", 2},
                                                         {"NO CARRIER", 3},  {"ERROR", 4},   {"NO DIALTONE", 6},
                                                         {"BUSY", 7},        {"NO ANSWER", 8}};
    for (const auto& [text, number] : kCodes)
        if (line == text)
            return number;
    return -1;
}

// Where the first EOL of T.4 data (eleven or more zeros and a one, least
// significant bit first) begins, in bits; -1 without one.
long firstEolBit(const std::string& data)
{
    // Example: bytes 0x00, 0x08 give eight zeros and then three more before bit 3 of the second
    // byte is one, so the EOL starts at 1×8+3−11 = bit 0.
    long zeros = 0;
    for (std::size_t i = 0; i < data.size(); ++i) {
        for (int b = 0; b < 8; ++b) {
            if (!((static_cast<unsigned char>(data[i]) >> b) & 1)) {
                ++zeros;
                continue;
            }
            if (zeros >= 11)
                return static_cast<long>(i) * 8 + b - zeros;
            zeros = 0;
        }
    }
    return -1;
}

// Every setup failure surfaces as a runtime_error with this prefix.
[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("modem simulator: ") + what); }

} // namespace

// The live echo, verbose and quiet settings start from the script's stored profile; ATZ restores
// them from the same fields.
ModemSimulator::ModemSimulator(ModemScript script)
    : m_script(std::move(script)), m_echo(m_script.echo), m_verbose(m_script.verbose), m_quiet(m_script.quiet)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        fail("no pseudo-terminal");
    // The slave's path is what the DTE opens; the master stays in this object for the simulator's
    // whole lifetime.
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        fail("ptsname");
    m_path = name;
    // The master sets the terminal's settings. The simulator keeps no
    // descriptor on the terminal itself, so the DTE's close reaches it as
    // a hang-up of the line, as a dropped DTR reaches a modem.
    termios tio{};
    ::tcgetattr(m_master, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_master, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    // Lets the destructor and onByte wake run() out of a poll() that may have no time-out.
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        fail("eventfd");
    m_thread = std::thread([this] { run(); });
}

// m_stop is set under the lock and the eventfd is then written, so run() sees the stop both when
// it is blocked in poll and when it is between checks. The descriptors are closed only after the
// thread has joined.
ModemSimulator::~ModemSimulator()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    ::close(m_wake);
    ::close(m_master);
}

bool ModemSimulator::terminalSettings(termios& settings) const { return ::tcgetattr(m_master, &settings) == 0; }

// Partial writes are resumed. On EAGAIN, it waits up to 50 ms for POLLOUT and tries again. After 5
// s, or on any other error, such as no DTE having the port open, the rest is dropped without a
// report.
void ModemSimulator::writeRaw(std::string_view bytes)
{
    std::lock_guard lock(m_writeMutex);
    std::size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (done < bytes.size() && std::chrono::steady_clock::now() < deadline) {
        const ssize_t n = ::write(m_master, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{m_master, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else {
            return;
        }
    }
}

// Lets a test inject raw bytes; m_writeMutex keeps them from interleaving with answers written by
// the simulator thread.
void ModemSimulator::send(std::string_view bytes) { writeRaw(bytes); }

// Makes one non-blocking write per POLLOUT, and whatever the terminal does not take is dropped.
// The loop in run() therefore keeps reading commands and noticing a close while the stream goes
// on.
void ModemSimulator::streamSome()
{
    static const std::string kGarbage = [] {
        std::string s;
        while (s.size() < 4096)
            s += "$GPGSV,3,1,11,03,03,111,00,04,15,270,00 \x01\xfe";
        return s;
    }();
    std::lock_guard lock(m_writeMutex);
    [[maybe_unused]] auto n = ::write(m_master, kGarbage.data(), kGarbage.size());
}

// Callers hold m_mutex; the version counter is what waitFor compares against.
void ModemSimulator::changed()
{
    ++m_version;
    m_changed.notify_all();
}

// V and Q are read under the lock, but the writes happen without it, because writeRaw can block
// for up to 5 s.
void ModemSimulator::answer(const std::vector<std::string>& lines)
{
    bool verbose = true, quiet = false;
    {
        std::lock_guard lock(m_mutex);
        verbose = m_verbose;
        quiet = m_quiet;
    }
    for (const auto& line : lines) {
        const int number = resultNumber(line);
        if (number >= 0 && quiet)
            continue;
        // V0: a result code is its number and a carriage return, text has
        // no line ends in front.
        const std::string text = verbose ? "\r\n" + line + "\r\n"
                                 : number >= 0 ? std::to_string(number) + "\r"
                                               : line + "\r\n";
        // Example: verbose "OK" becomes "\r\nOK\r\n" with half = 3, so it goes out as "\r\nO", a
        // pause, then "K\r\n". A V0 code such as "0\r" is too short to split.
        if (m_script.splitPause.count() > 0 && text.size() > 4) {
            // Cut inside the text itself, not in the line ends around it.
            const std::size_t half = 2 + line.size() / 2;
            writeRaw(std::string_view(text).substr(0, half));
            std::this_thread::sleep_for(m_script.splitPause);
            writeRaw(std::string_view(text).substr(half));
        } else {
            writeRaw(text);
        }
    }
}

// The call state is cleared under the lock before the lines go out, so a waiter woken by changed()
// already sees no call.
void ModemSimulator::hangUp(int cause)
{
    {
        std::lock_guard lock(m_mutex);
        m_call = Call::None;
        m_mode = Mode::Command;
        m_pagePending = false;
        changed();
    }
    answer({"+FHNG:" + std::to_string(cause), "OK"});
}

// The poll time-out is derived each round: with no XOFF hold and an open line it is infinite.
// While held, it is the time left until XON is due. While the line is closed, it is at most
// kClosedLineCheckMs.
void ModemSimulator::run()
{
    std::uint8_t buffer[4096];
    for (;;) {
        int timeout = -1;
        bool closed = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            closed = m_lineClosed;
            if (m_held) {
                const auto left = m_heldSince + m_script.xoffHold - std::chrono::steady_clock::now();
                timeout = static_cast<int>(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
            }
            // Example: held with 300 ms left and the line closed gives a 10 ms time-out, so a
            // reopen is noticed quickly; the XON is checked on each pass anyway.
            if (closed && (timeout < 0 || timeout > kClosedLineCheckMs))
                timeout = kClosedLineCheckMs;
        }
        bool streaming = false;
        {
            std::lock_guard lock(m_mutex);
            streaming = m_streaming && !closed;
        }
        // A negative descriptor is left out by poll().
        pollfd p[2] = {{closed ? -1 : m_master, static_cast<short>(POLLIN | (streaming ? POLLOUT : 0)), 0},
                       {m_wake, POLLIN, 0}};
        ::poll(p, 2, timeout);
        if (streaming && (p[0].revents & POLLOUT))
            streamSome();
        // Drains the eventfd counter, so the next poll does not return at once for the same
        // wake-up.
        if (p[1].revents & POLLIN) {
            std::uint64_t count = 0;
            [[maybe_unused]] auto n = ::read(m_wake, &count, sizeof count);
        }
        {
            std::unique_lock lock(m_mutex);
            if (m_stop)
                return;
            // XON goes out once xoffHold has passed. The lock is released first, because writeRaw
            // may block.
            if (m_held && std::chrono::steady_clock::now() >= m_heldSince + m_script.xoffHold) {
                m_held = false;
                lock.unlock();
                writeRaw(std::string_view(&kXon, 1));
            }
        }
        // While no slave descriptor is open, the master keeps reporting POLLHUP. When a
        // zero-time-out poll shows it has gone, the DTE has reopened the port, and reading resumes
        // on the next pass.
        if (closed) {
            pollfd q{m_master, POLLIN, 0};
            ::poll(&q, 1, 0);
            if (q.revents & POLLHUP)
                continue;
            std::lock_guard lock(m_mutex);
            m_lineClosed = false;
            continue;
        }
        // POLLHUP on an open line also leads to a read. Its error or end of file is what reports
        // the DTE's close through onLineDropped.
        if (!(p[0].revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0) {
            onLineDropped();
            continue;
        }
        // Bytes are handled one at a time, because a single read can span a command line and the
        // page data after it. One changed() per batch then wakes the waiters.
        for (ssize_t i = 0; i < n; ++i)
            onByte(buffer[i]);
        std::lock_guard lock(m_mutex);
        changed();
    }
}

// Records the close and, only when a call was up or page data was flowing, a dropped call. It
// returns the modem to idle command mode and forgets any half-typed line or pending DLE.
void ModemSimulator::onLineDropped()
{
    std::lock_guard lock(m_mutex);
    m_lineClosed = true;
    ++m_lineDrops;
    // DTR low: the modem hangs up and is in command mode again (&D2).
    if (m_call != Call::None || m_mode == Mode::Data)
        ++m_callsDropped;
    m_call = Call::None;
    m_mode = Mode::Command;
    m_pagePending = false;
    m_line.clear();
    m_discardLine = false;
    m_dle = false;
    m_streaming = false;
    changed();
}

// Each byte is handled under the lock, which is released around answer() and onCommand because
// they take the lock themselves and write.
void ModemSimulator::onByte(std::uint8_t byte)
{
    std::unique_lock lock(m_mutex);
    if (m_mode == Mode::Command) {
        // The byte that ends the dial is still kept, but the line it belongs to is marked so that,
        // on its CR, it is recorded in m_commands but not executed.
        if (m_call == Call::Dialling) {
            // Any character ends a dial that is still going on; the command
            // it started is lost.
            m_call = Call::None;
            m_discardLine = true;
            lock.unlock();
            answer({"NO CARRIER"});
            lock.lock();
        }
        if (byte == '\r') {
            std::string line;
            line.swap(m_line);
            m_commands.push_back(line);
            const bool discard = std::exchange(m_discardLine, false);
            changed();
            lock.unlock();
            if (!discard)
                onCommand(line);
        } else if (byte != '\n') {
            m_line += static_cast<char>(byte);
        }
        return;
    }

    // Page data: every byte goes on the line, a DC2 from the DTE included.
    if (m_held && std::chrono::steady_clock::now() > m_heldSince + kXoffSettle)
        ++m_bytesWhileHeld;
    // Unstuffing: DLE DLE keeps one DLE, DLE ETX ends the page, and DLE with any other byte drops
    // both and is counted as stray. m_pageBytes counts raw bytes from the DTE, escape bytes
    // included.
    if (m_dle) {
        m_dle = false;
        if (byte == kEtx) {
            onPageEnd(lock);
            return;
        }
        if (byte == kDle)
            m_page += static_cast<char>(kDle);
        else
            ++m_strayDles;
    } else if (byte == kDle) {
        m_dle = true;
    } else {
        m_page += static_cast<char>(byte);
    }
    ++m_pageBytes;
    // m_xoffDone limits this to a single XOFF. The eventfd write makes the next poll return at
    // once, so run() starts timing the hold.
    if (m_script.xoffAfterBytes >= 0 && !m_xoffDone && m_pageBytes >= m_script.xoffAfterBytes) {
        m_xoffDone = true;
        m_held = true;
        m_heldSince = std::chrono::steady_clock::now();
        lock.unlock();
        writeRaw(std::string_view(&kXoff, 1));
        const std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
    }
}

// Example: an EOL starting at bit 10 gives lead = (10+7)/8 = 2 bytes to inspect. With no EOL at
// all, the whole page is inspected.
void ModemSimulator::onPageEnd(std::unique_lock<std::mutex>& lock)
{
    const long eol = firstEolBit(m_page);
    const std::size_t lead = eol < 0 ? m_page.size() : static_cast<std::size_t>((eol + 7) / 8);
    // Zero bytes are fill; anything else there went out as page data.
    for (std::size_t i = 0; i < lead; ++i)
        if (m_page[i] != '\0')
            m_beforeFirstEol += m_page[i];
    // Runs before the push, so m_pages.size()+1 in a short-line report is this page's number.
    checkLineTimes(m_page);
    m_pages.push_back(m_page);
    m_page.clear();
    m_mode = Mode::Command;
    // Returns to command mode with a page pending, which makes +FET acceptable and a further +FDT
    // an error until the result has been given.
    m_pagePending = true;
    changed();
    lock.unlock();
    if (m_script.pageEndDelay.count() > 0)
        std::this_thread::sleep_for(m_script.pageEndDelay);
    answer({"OK"});
}

// Example: with a minimum of 384 bits, a coded line whose span from the one ending the previous
// EOL to the one ending its own is 300 bits counts as short. Only the first short line is
// described. A minimum of 0 never fails.
void ModemSimulator::checkLineTimes(const std::string& page)
{
    // Bits go out least significant first. An EOL is eleven or more zeros
    // and a one; a line's time runs from the end of the EOL before it to
    // the end of its own, fill included. EOLs without data between them
    // (the leading one, return-to-control) have no minimum.
    const int minimum = minimumLineBits(m_negotiated);
    long zeros = 0, ones = 0, bits = 0;
    bool synced = false;
    for (const char c : page) {
        for (int b = 0; b < 8; ++b) {
            const bool one = (static_cast<unsigned char>(c) >> b) & 1;
            if (synced)
                ++bits;
            if (!one) {
                ++zeros;
                continue;
            }
            if (zeros >= 11) {
                if (synced && ones > 0) {
                    ++m_codedLines;
                    if (bits < minimum && m_shortLines++ == 0)
                        m_firstShortLine = "line " + std::to_string(m_codedLines) + " of page " +
                                           std::to_string(m_pages.size() + 1) + ": " + std::to_string(bits) +
                                           " bits, at least " + std::to_string(minimum) + " for " + m_negotiated;
                }
                synced = true;
                bits = 0;
                ones = 0;
            } else if (synced) {
                ++ones;
            }
            zeros = 0;
        }
    }
}

// Silent mode answers nothing, even though onByte has already recorded the line in m_commands.
void ModemSimulator::onCommand(const std::string& line)
{
    if (m_script.silent)
        return;
    bool echo = false;
    {
        std::lock_guard lock(m_mutex);
        echo = m_echo;
    }
    if (echo)
        writeRaw(line + "\r");
    const std::string text = upper(line);
    // A line matching streamAfter gets its echo but no result code; from then on, run() streams
    // until the line drops.
    if (!m_script.streamAfter.empty() && text.rfind("AT" + upper(m_script.streamAfter), 0) == 0) {
        std::lock_guard lock(m_mutex);
        m_streaming = true;
        return;
    }
    if (text.size() < 2 || text.compare(0, 2, "AT") != 0) {
        answer({"ERROR"});
        return;
    }
    const std::string command = text.substr(2);
    // Script answers are tried in list order, and the first prefix that matches wins over every
    // built-in command. An empty list writes nothing.
    for (const auto& [prefix, lines] : m_script.answers) {
        if (command.rfind(upper(prefix), 0) == 0) {
            answer(lines);
            return;
        }
    }
    std::unique_lock lock(m_mutex);
    const bool up = m_call == Call::Up;
    // The lock is held only while reading or changing call state; each branch releases it before
    // writing.
    if (command == "+FCLASS=?") {
        lock.unlock();
        answer(m_script.classAnswer);
    } else if (command.rfind("+FCLASS=", 0) == 0) {
        // "2.0" is another command set, not class 2.
        m_class = command.find('.') != std::string::npos ? -1 : std::atoi(command.c_str() + 8);
        lock.unlock();
        answer({"OK"});
    } else if (command.rfind("D", 0) == 0) {
        lock.unlock();
        onDial();
    } else if (command == "+FDT") {
        lock.unlock();
        onPageStart();
    } else if (command.rfind("+FET=", 0) == 0) {
        lock.unlock();
        onPageResult(command);
    } else if (command == "+FK") {
        // A modem that does not answer keeps its call.
        if (!up || !m_script.sessionEndAnswer.empty()) {
            m_call = Call::None;
            m_pagePending = false;
        }
        lock.unlock();
        answer(up ? m_script.sessionEndAnswer : std::vector<std::string>{"OK"});
    } else {
        lock.unlock();
        onBasicCommands(command);
    }
}

// Example: "&E1Q0V1S0=0" skips the "&E" and its 1, sets quiet off and verbose on, and reads past
// "S0=0". Unknown letters swallow their number and are accepted, so every line answers OK, in the
// format the new V and Q settings give.
void ModemSimulator::onBasicCommands(const std::string& command)
{
    // A line of basic commands ("E0", "&E1Q0V1S0=0", "Z", "H0"); an
    // extended command ends it.
    std::unique_lock lock(m_mutex);
    std::size_t i = 0;
    while (i < command.size() && command[i] != '+') {
        const char c = command[i++];
        if (c == '&' || c == '\\' || c == '%') {
            if (i < command.size())
                ++i;
            numberAt(command, i);
        } else if (c == 'S') {
            numberAt(command, i);
            if (i < command.size() && (command[i] == '=' || command[i] == '?'))
                ++i;
            numberAt(command, i);
        } else if (c == 'E') {
            m_echo = numberAt(command, i) != 0;
        } else if (c == 'V') {
            m_verbose = numberAt(command, i) != 0;
        } else if (c == 'Q') {
            m_quiet = numberAt(command, i) != 0;
        } else if (c == 'Z') {
            numberAt(command, i);
            m_echo = m_script.echo;
            m_verbose = m_script.verbose;
            m_quiet = m_script.quiet;
            m_class = 0;
            m_call = Call::None;
            m_pagePending = false;
        } else if (c == 'H') {
            numberAt(command, i);
            m_call = Call::None;
            m_pagePending = false;
        } else {
            numberAt(command, i);
        }
    }
    lock.unlock();
    answer({"OK"});
}

// The call state is derived from the scripted answer: an empty list leaves the modem dialling with
// nothing written, "+FCON" without "+FHNG:" brings the call up, and anything else leaves no call.
void ModemSimulator::onDial()
{
    std::unique_lock lock(m_mutex);
    if (m_class != 2) {
        lock.unlock();
        answer({"ERROR"});
        return;
    }
    const auto& lines = m_script.dialAnswer;
    const bool connected = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("+FCON") != std::string::npos; });
    const bool hungUp = std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("+FHNG:") != std::string::npos; });
    m_call = lines.empty() ? Call::Dialling : connected && !hungUp ? Call::Up : Call::None;
    m_fdtCount = 0;
    m_pagePending = false;
    m_negotiated.clear();
    lock.unlock();
    answer(lines);
}

// Refused without a call, or while the previous page's +FET is still due.
void ModemSimulator::onPageStart()
{
    std::unique_lock lock(m_mutex);
    if (m_call != Call::Up || m_pagePending) {
        lock.unlock();
        answer({"ERROR"});
        return;
    }
    const bool first = m_fdtCount++ == 0;
    if (first && !m_script.fdtFailure.empty()) {
        m_call = Call::None;
        lock.unlock();
        answer(m_script.fdtFailure);
        return;
    }
    std::vector<std::string> lines;
    // m_negotiated is what checkLineTimes holds the next pages to; onDial clears it, so each call
    // starts unchecked until its first +FCDS.
    if ((first || m_script.fdcsEveryPage) && !m_script.fdcs.empty()) {
        lines.push_back(m_script.fdcs);
        m_negotiated = m_script.fdcs;
    }
    lines.push_back("CONNECT");
    // Data mode is set before CONNECT is written, so bytes a fast DTE sends right after CONNECT
    // are already taken as page data.
    m_mode = Mode::Data;
    m_dle = false;
    m_page.clear();
    changed();
    lock.unlock();
    answer(lines);
    // The modem says it is ready for data on its own, whatever the DTE sends.
    if (m_script.dataStart != 0) {
        const char start = static_cast<char>(m_script.dataStart);
        writeRaw(std::string_view(&start, 1));
    }
}

// Refused unless a page has ended since the last +FET.
void ModemSimulator::onPageResult(const std::string& command)
{
    std::unique_lock lock(m_mutex);
    if (m_call != Call::Up || !m_pagePending) {
        lock.unlock();
        answer({"ERROR"});
        return;
    }
    m_pagePending = false;
    const auto& results = m_script.pageResults;
    // The index is clamped to the last entry, so the last result repeats. Example: {"+FPTS:2",
    // "+FPTS:1"} first gives a bad page, which keeps the call with OK, and then good ones. A
    // result without a number counts as good.
    const std::string result = results.empty() ? "+FPTS:1" : results[std::min(m_pageResult, results.size() - 1)];
    ++m_pageResult;
    const int code = field(result, 1);
    // Odd: the page was good; even: the receiver wants it again, and the
    // call stays up for it.
    const bool good = code < 0 || code % 2 != 0;
    std::vector<std::string> lines = {result};
    // Only +FET=2 after a good page ends the call with hangupAnswer; every other case answers OK
    // and keeps the call.
    if (command == "+FET=2" && good) {
        m_call = Call::None;
        lines.insert(lines.end(), m_script.hangupAnswer.begin(), m_script.hangupAnswer.end());
    } else {
        lines.push_back("OK");
    }
    lock.unlock();
    answer(lines);
}

// Each getter returns a copy taken under the lock, so tests can read while the simulator thread
// runs.
std::vector<std::string> ModemSimulator::commands() const
{
    std::lock_guard lock(m_mutex);
    return m_commands;
}

std::vector<std::string> ModemSimulator::pages() const
{
    std::lock_guard lock(m_mutex);
    return m_pages;
}

// Page data received so far on a page whose DLE ETX has not yet come.
std::string ModemSimulator::openPage() const
{
    std::lock_guard lock(m_mutex);
    return m_page;
}

long ModemSimulator::bytesWhileHeld() const
{
    std::lock_guard lock(m_mutex);
    return m_bytesWhileHeld;
}

int ModemSimulator::strayDles() const
{
    std::lock_guard lock(m_mutex);
    return m_strayDles;
}

std::string ModemSimulator::bytesBeforeFirstEol() const
{
    std::lock_guard lock(m_mutex);
    return m_beforeFirstEol;
}

long ModemSimulator::codedLines() const
{
    std::lock_guard lock(m_mutex);
    return m_codedLines;
}

long ModemSimulator::shortLines() const
{
    std::lock_guard lock(m_mutex);
    return m_shortLines;
}

std::string ModemSimulator::firstShortLine() const
{
    std::lock_guard lock(m_mutex);
    return m_firstShortLine;
}

int ModemSimulator::lineDrops() const
{
    std::lock_guard lock(m_mutex);
    return m_lineDrops;
}

int ModemSimulator::callsDropped() const
{
    std::lock_guard lock(m_mutex);
    return m_callsDropped;
}

bool ModemSimulator::inCall() const
{
    std::lock_guard lock(m_mutex);
    return m_call != Call::None;
}

// The version is read before the predicate runs, so a change made while it runs makes the wait
// return at once instead of being missed. On time-out, the predicate gets one last check.
bool ModemSimulator::waitFor(const std::function<bool(const ModemSimulator&)>& ready,
                             std::chrono::milliseconds timeout) const
{
    // The predicate reads through the locking getters, so it runs outside
    // the lock; the version tells whether anything changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(m_mutex);
            seen = m_version;
        }
        if (ready(*this))
            return true;
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_until(lock, deadline, [&] { return m_version != seen; })) {
            lock.unlock();
            return ready(*this);
        }
    }
}

// Matches the lines as typed, case-sensitively and including lines that a dial abort discarded.
bool ModemSimulator::waitForCommand(std::string_view prefix, std::chrono::milliseconds timeout) const
{
    return waitFor(
        [&](const ModemSimulator& sim) {
            const auto cmds = sim.commands();
            return std::any_of(cmds.begin(), cmds.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        },
        timeout);
}

// True once at least count pages have ended with DLE ETX.
bool ModemSimulator::waitForPages(std::size_t count, std::chrono::milliseconds timeout) const
{
    return waitFor([&](const ModemSimulator& sim) { return sim.pages().size() >= count; }, timeout);
}

} // namespace orv::test
