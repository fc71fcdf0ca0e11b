/*
 * Supplies the fax tests' shared tools: a scaled clock, an event recorder wired into TFax
 * callbacks, a TFax factory on the simulator, a spawner for external programs, a g3topbm round
 * trip, and generators of expected and test pages. decodeWithG3topbm writes the data to a
 * temporary file, runs g3topbm through runProcess and parses its PBM output into a MonoBitmap.
 * firstDifference then compares that bitmap with a page from expectedFaxPage, runLadderPage or
 * noisePage. FaxEvents keeps all its vectors behind one mutex because its handlers record from
 * whatever thread calls them.
 */
#include "FaxTestSupport.h"

#include "core/fax/SerialPort.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace orv::test {

FastClock::FastClock(int factor, std::chrono::milliseconds floor)
    : m_factor(factor), m_floor(floor), m_start(std::chrono::steady_clock::now())
{
}

std::chrono::milliseconds FastClock::steady() const
{
    // Measured in microseconds first so the scaling keeps sub-millisecond precision: at factor 10,
    // 250.4 ms of real time is 250400 µs and reads as 2504 ms.
    const auto real = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - m_start);
    return std::chrono::milliseconds(real.count() * m_factor / 1000);
}

bool FastClock::sleep(std::chrono::milliseconds d, const Block& block)
{
    // Rounded up so a pause never shrinks to zero: at factor 10, 2000 ms becomes 200 ms and 7 ms
    // becomes 1 ms before the floor applies.
    const auto scaled = std::chrono::milliseconds((d.count() + m_factor - 1) / m_factor);
    // The floor lifts short pauses but never past the asked length: with a 5 ms floor, 20 ms
    // blocks for 5 ms and 3 ms blocks for 3 ms. The block is handed the real time to wait.
    const auto real = std::min(d, std::max(scaled, m_floor));
    return block(real);
}

void FaxEvents::attach(TFax& fax, bool abortOnError)
{
    // Each comm handler holds its own copy of this lambda; it captures only this, so both append
    // to the same trace.
    auto traceText = [this](std::string& s) {
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
        // Texts starting with a control or non-ASCII byte are left out of the trace, though their
        // thread is still recorded.
        if (s.empty() || static_cast<unsigned char>(s[0]) < 32 || static_cast<unsigned char>(s[0]) > 126)
            return;
        // Appends to the last, possibly empty, line; trace starts with one empty entry, so back()
        // always exists. A carriage return anywhere in the text then opens a new line, so "OK\r"
        // completes the line "OK\r".
        trace.back() += s;
        if (s.find('\r') != std::string::npos)
            trace.emplace_back();
    };
    fax.onCommReceive = [traceText](TFax&, std::string& s) { traceText(s); };
    fax.onCommTransmit = [traceText](TFax&, std::string& s) { traceText(s); };
    fax.onStatusChange = [this](TFax& f) {
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
        statuses.push_back(f.status());
    };
    fax.onProgress = [this](TFax&, int p) {
        std::lock_guard lock(mutex);
        threads.push_back(std::this_thread::get_id());
        progress.push_back(p);
    };
    fax.onError = [this, abortOnError](TFax& f, const std::string& e) {
        {
            std::lock_guard lock(mutex);
            threads.push_back(std::this_thread::get_id());
            errors.push_back(e);
        }
        if (abortOnError)
            f.abort();
    };
}

bool FaxEvents::traceHas(const std::string& line) const
{
    std::lock_guard lock(mutex);
    return std::find(trace.begin(), trace.end(), line) != trace.end();
}

std::vector<TFaxStatus> FaxEvents::statusList() const
{
    std::lock_guard lock(mutex);
    return statuses;
}

std::vector<std::string> FaxEvents::errorList() const
{
    std::lock_guard lock(mutex);
    return errors;
}

std::unique_ptr<TFax> makeFax(const ModemSimulator& modem, int clockFactor, FastClock** clock)
{
    auto c = std::make_unique<FastClock>(clockFactor);
    // The raw pointer is valid only as long as the returned TFax, which owns the clock; it is
    // taken before ownership moves.
    if (clock)
        *clock = c.get();
    auto fax = std::make_unique<TFax>(std::make_unique<SerialPort>(), std::move(c));
    fax->setDeviceName(modem.devicePath());
    return fax;
}

int runProcess(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath,
               std::chrono::seconds timeout)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input reads /dev/null, so the child sees end of file at once; both output files are
    // truncated on every run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // The p variant searches PATH for args[0], so a bare program name such as g3topbm works.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // Polls every 10 ms rather than blocking, so the deadline can be enforced.
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal reports -1, like one that could not start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

std::string tempPath(const std::string& tag)
{
    // The process id and a per-process counter keep names distinct between concurrent test runs
    // and between calls; an unset or empty TMPDIR falls back to /tmp.
    static int counter = 0;
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/orv-fax-" + std::to_string(::getpid()) + "-" +
           std::to_string(counter++) + "-" + tag;
}

std::string slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

std::optional<MonoBitmap> decodeWithG3topbm(const std::string& data, int width, std::string* diagnostics)
{
    const std::string in = tempPath("page.g3"), out = tempPath("page.pbm"), err = tempPath("g3topbm.err");
    {
        std::ofstream f(in, std::ios::binary);
        f << data;
    }
    const int rc = runProcess({"g3topbm", "-reversebits", "-stop_error", "-width=" + std::to_string(width), in}, out, err);
    std::optional<MonoBitmap> result;
    // Filled even on success with whatever g3topbm wrote to stderr; a PBM parse error is appended
    // to it.
    if (diagnostics)
        *diagnostics = slurp(err);
    if (rc == 0) {
        try {
            result = MonoBitmap::fromPbm(slurp(out));
        } catch (const PbmError& e) {
            if (diagnostics)
                *diagnostics += e.what();
        }
    }
    // The three files are removed on every path that returns, whether decoding worked or not.
    std::remove(in.c_str());
    std::remove(out.c_str());
    std::remove(err.c_str());
    return result;
}

MonoBitmap expectedFaxPage(const FaxCanvas& canvas, const FaxRect& rect, int scaleX, int scaleY)
{
    // A rectangle with negative height gives a page with no rows instead of a negative size.
    const int rows = static_cast<int>(std::max(rect.height(), 0LL));
    MonoBitmap page(1728, rows * scaleY);
    std::vector<std::uint64_t> bits(static_cast<std::size_t>(canvas.width() / 64 + 2));
    for (int r = 0; r < rows; ++r) {
        const int y = rect.top + r;
        for (int c = 0; c < 1728; ++c) {
            // Output column c samples source column left + c / scaleX: with scaleX 2 and left -3,
            // columns 0 to 5 fall left of the bitmap and are white, and column 6 reads x = 0.
            const long x = rect.left + c / scaleX;
            bool black = false;
            // Anything right of the rectangle or outside the canvas prints white, which also pads
            // narrow rectangles out to 1728.
            if (x < rect.right && x >= 0 && x < canvas.width() && y >= 0 && y < canvas.height()) {
                std::uint64_t w = 0;
                canvas.readBlack(y, static_cast<int>(x), 1, &w);
                black = w & 1;
            }
            // Each source row is written scaleY times, one below another.
            for (int k = 0; k < scaleY; ++k)
                page.setBlack(c, r * scaleY + k, black);
        }
    }
    return page;
}

MonoBitmap runLadderPage()
{
    // Row k: alternating runs of k white and k black pixels from the left
    // edge, so every length appears in both colours (and every make-up code
    // up to 1728 with its terminating codes).
    std::vector<int> lengths;
    // Every length from 1 to 130, then every seventh length up to 1726; 1728 is added after the
    // loop.
    for (int k = 1; k <= 1728; k += (k < 130 ? 1 : 7))
        lengths.push_back(k);
    lengths.push_back(1728);
    MonoBitmap page(1728, static_cast<int>(lengths.size()) * 2);
    int y = 0;
    for (const int k : lengths) {
        for (int phase = 0; phase < 2; ++phase, ++y) {
            for (int x = 0; x < 1728; ++x)
                page.setBlack(x, y, ((x / k) + phase) % 2 == 1);
        }
    }
    return page;
}

MonoBitmap noisePage(int width, int height, unsigned seed, int density)
{
    MonoBitmap page(width, height);
    // The fixed seed gives the same page on every run, so a failure can be reproduced.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            page.setBlack(x, y, percent(rng) < density);
    // Blocks and stripes give long runs next to the noise.
    page.fillRect({width / 8, height / 4, width / 2, height / 2}, true);
    page.fillRect({width / 2, height / 2, width, height / 2 + 2}, false);
    return page;
}

std::string firstDifference(const MonoBitmap& expected, const MonoBitmap& actual)
{
    // A size mismatch is reported before any pixel, since pixel positions would not line up.
    if (expected.width() != actual.width() || expected.height() != actual.height())
        return "size " + std::to_string(actual.width()) + "x" + std::to_string(actual.height()) + ", expected " +
               std::to_string(expected.width()) + "x" + std::to_string(expected.height());
    // Scanned row by row, so the first difference in reading order is the one named.
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            if (expected.black(x, y) != actual.black(x, y))
                return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    return {};
}

} // namespace orv::test
