#pragma once

#include "ModemSimulator.h"
#include "core/fax/FaxCanvas.h"
#include "core/base/Clock.h"
#include "core/fax/MonoBitmap.h"
#include "core/fax/TFax.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace orv::test {

// The modem's clock running `factor` times faster than real time: every
// pause and time-out of the component is counted on it, while data from
// the simulator still wakes a wait at once. A pause never blocks for less
// than `floor`, so a loaded machine does not turn echoes into time-outs.
class FastClock : public Clock {
public:
    explicit FastClock(int factor, std::chrono::milliseconds floor = std::chrono::milliseconds(5));
    std::chrono::milliseconds steady() const override;
    LocalDateTime local() const override { return systemClock().local(); }
    bool sleep(std::chrono::milliseconds d, const Block& block) override;

private:
    int m_factor;
    std::chrono::milliseconds m_floor;
    std::chrono::steady_clock::time_point m_start;
};

// Everything a TFax reports, in order, with the thread it came from.
struct FaxEvents {
    mutable std::mutex mutex;
    std::vector<TFaxStatus> statuses;
    std::vector<std::string> errors;
    std::vector<int> progress;
    // Built like the fax job's trace: printable texts appended, a new line
    // after each carriage return.
    std::vector<std::string> trace{""};
    std::vector<std::thread::id> threads;

    // Assigns every event of fax; onError records and, when abortOnError,
    // answers with abort() as the fax job does.
    void attach(TFax& fax, bool abortOnError = true);
    bool traceHas(const std::string& line) const;
    std::vector<TFaxStatus> statusList() const;
    std::vector<std::string> errorList() const;
};

// A TFax on the simulator's terminal with a fast clock.
std::unique_ptr<TFax> makeFax(const ModemSimulator& modem, int clockFactor = 10, FastClock** clock = nullptr);

// Runs a program (no shell); stdout and stderr go to the given files.
// Returns its exit status, or -1 when it could not run or was killed.
int runProcess(const std::vector<std::string>& argv, const std::string& stdoutPath, const std::string& stderrPath = "/dev/null",
               std::chrono::seconds timeout = std::chrono::seconds(60));

// Decodes T.4 data as it goes to the modem (least significant bit first)
// with netpbm's g3topbm in its strict mode; nothing when it refuses it.
std::optional<MonoBitmap> decodeWithG3topbm(const std::string& data, int width = 1728, std::string* diagnostics = nullptr);

// The page a receiver should print: the rectangle of the canvas scaled by
// the factors, cut or padded white to 1728 pixels.
MonoBitmap expectedFaxPage(const FaxCanvas& canvas, const FaxRect& rect, int scaleX, int scaleY);

// Test pages: every run length from 0 to 1728 in both colours, then
// seeded noise and blocks.
MonoBitmap runLadderPage();
MonoBitmap noisePage(int width, int height, unsigned seed, int density = 50);

// First differing pixel, as text, or empty when equal.
std::string firstDifference(const MonoBitmap& expected, const MonoBitmap& actual);

} // namespace orv::test
