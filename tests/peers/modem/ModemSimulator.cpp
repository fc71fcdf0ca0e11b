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

constexpr std::uint8_t kDle = 0x10;
constexpr std::uint8_t kEtx = 0x03;
constexpr std::uint8_t kDc2 = 0x12;
constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;
// Bytes the DTE had already written when XOFF went out may still arrive.
constexpr auto kXoffSettle = std::chrono::milliseconds(60);

std::string upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

[[noreturn]] void fail(const char* what) { throw std::runtime_error(std::string("modem simulator: ") + what); }

} // namespace

ModemSimulator::ModemSimulator(ModemScript script) : m_script(std::move(script))
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
        fail("no pseudo-terminal");
    char name[128] = {};
    if (::ptsname_r(m_master, name, sizeof name) != 0)
        fail("ptsname");
    m_path = name;
    // Holding the slave keeps the terminal alive between the component's
    // opens; without it the master reads EIO once the component closes.
    m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_slave < 0)
        fail("cannot open the slave side");
    termios tio{};
    ::tcgetattr(m_slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(m_slave, TCSANOW, &tio);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        fail("eventfd");
    m_thread = std::thread([this] { run(); });
}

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
    ::close(m_slave);
    ::close(m_master);
}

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

void ModemSimulator::send(std::string_view bytes) { writeRaw(bytes); }

void ModemSimulator::answer(const std::vector<std::string>& lines)
{
    for (const auto& line : lines) {
        const std::string text = "\r\n" + line + "\r\n";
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

void ModemSimulator::run()
{
    std::uint8_t buffer[4096];
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard lock(m_mutex);
            if (m_stop)
                return;
            if (m_held) {
                const auto left = m_heldSince + m_script.xoffHold - std::chrono::steady_clock::now();
                timeout = static_cast<int>(std::max<long long>(
                    0, std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
            }
        }
        pollfd p[2] = {{m_master, POLLIN, 0}, {m_wake, POLLIN, 0}};
        ::poll(p, 2, timeout);
        {
            std::unique_lock lock(m_mutex);
            if (m_stop)
                return;
            if (m_held && std::chrono::steady_clock::now() >= m_heldSince + m_script.xoffHold) {
                m_held = false;
                lock.unlock();
                writeRaw(std::string_view(&kXon, 1));
            }
        }
        if (!(p[0].revents & POLLIN))
            continue;
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        for (ssize_t i = 0; i < n; ++i)
            onByte(buffer[i]);
        {
            std::lock_guard lock(m_mutex);
            ++m_version;
        }
        m_changed.notify_all();
    }
}

void ModemSimulator::onByte(std::uint8_t byte)
{
    std::unique_lock lock(m_mutex);
    switch (m_mode) {
    case Mode::Command:
        if (byte == '\r') {
            std::string line;
            line.swap(m_line);
            m_commands.push_back(line);
            ++m_version;
            m_changed.notify_all();
            lock.unlock();
            onCommand(line);
        } else if (byte != '\n') {
            m_line += static_cast<char>(byte);
        }
        return;
    case Mode::AwaitDc2:
        if (byte == kDc2 && m_script.dataStart != 0) {
            m_mode = Mode::Data;
            m_dle = false;
            m_page.clear();
            const char start = static_cast<char>(m_script.dataStart);
            lock.unlock();
            writeRaw(std::string_view(&start, 1));
        }
        return;
    case Mode::Data:
        if (m_held && std::chrono::steady_clock::now() > m_heldSince + kXoffSettle)
            ++m_bytesWhileHeld;
        if (m_dle) {
            m_dle = false;
            if (byte == kEtx) {
                m_pages.push_back(m_page);
                m_page.clear();
                m_mode = Mode::Command;
                ++m_version;
                m_changed.notify_all();
                lock.unlock();
                answer({"OK"});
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
        if (m_script.xoffAfterBytes >= 0 && !m_xoffDone && m_pageBytes >= m_script.xoffAfterBytes) {
            m_xoffDone = true;
            m_held = true;
            m_heldSince = std::chrono::steady_clock::now();
            lock.unlock();
            writeRaw(std::string_view(&kXoff, 1));
            const std::uint64_t one = 1;
            [[maybe_unused]] auto n = ::write(m_wake, &one, sizeof one);
        }
        return;
    }
}

void ModemSimulator::onCommand(const std::string& line)
{
    if (m_script.silent)
        return;
    if (m_script.echo)
        writeRaw(line + "\r");
    const std::string text = upper(line);
    if (text.size() < 2 || text.compare(0, 2, "AT") != 0) {
        answer({"ERROR"});
        return;
    }
    const std::string body = line.substr(2);
    const std::string command = text.substr(2);
    for (const auto& [prefix, lines] : m_script.answers) {
        if (command.rfind(upper(prefix), 0) == 0) {
            answer(lines);
            return;
        }
    }
    if (command == "+FCLASS=?") {
        answer(m_script.classAnswer);
    } else if (command.rfind("D", 0) == 0) {
        answer(m_script.dialAnswer);
    } else if (command == "+FDT") {
        bool first = false;
        {
            std::lock_guard lock(m_mutex);
            first = !m_fdtSeen;
            m_fdtSeen = true;
            m_mode = Mode::AwaitDc2;
        }
        std::vector<std::string> lines;
        if ((first || m_script.fdcsEveryPage) && !m_script.fdcs.empty())
            lines.push_back(m_script.fdcs);
        lines.push_back("CONNECT");
        answer(lines);
    } else if (command.rfind("+FET=", 0) == 0) {
        std::string result;
        {
            std::lock_guard lock(m_mutex);
            const auto& results = m_script.pageResults;
            result = results.empty() ? "+FPTS:1" : results[std::min(m_pageResult, results.size() - 1)];
            ++m_pageResult;
        }
        std::vector<std::string> lines = {result};
        if (command == "+FET=2")
            lines.insert(lines.end(), m_script.hangupAnswer.begin(), m_script.hangupAnswer.end());
        else
            lines.push_back("OK");
        answer(lines);
    } else {
        answer({"OK"});
    }
}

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

bool ModemSimulator::waitForCommand(std::string_view prefix, std::chrono::milliseconds timeout) const
{
    return waitFor(
        [&](const ModemSimulator& sim) {
            const auto cmds = sim.commands();
            return std::any_of(cmds.begin(), cmds.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        },
        timeout);
}

bool ModemSimulator::waitForPages(std::size_t count, std::chrono::milliseconds timeout) const
{
    return waitFor([&](const ModemSimulator& sim) { return sim.pages().size() >= count; }, timeout);
}

} // namespace orv::test
