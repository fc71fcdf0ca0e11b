// libFuzzer target for what a fax modem says: a whole Class 2 call (modem
// test, set-up, two pages, end of call) runs against a scripted modem whose
// answers are the input, on a clock that lets every pause pass at once. The
// readers of the responses also get each line on its own.
//
// Input: the first line holds options, each a letter:
//   x  errors are thrown (no error handler)   a  the error handler aborts
//   f  reads fail once the script is over      w  page data cannot be written
//   u  the port is in use                      s  some port settings fail
//   p  pulse dialling                          n  normal resolution
// Every other line is what the modem says after the next command it gets
// (an AT command, the DC2 that starts a page, the DLE ETX that ends it), its
// echo first; its lines end with a carriage return (line feeds, which the
// component drops anyway, separate the answers here). An answer starting
// with "!" comes without the echo; one starting with "~" comes after the
// user pressed Stop (from another thread).
#include "FuzzSupport.h"
#include "core/fax/EFaxError.h"
#include "core/fax/G3Encoder.h"
#include "core/fax/HangupCodes.h"
#include "core/fax/ModemResponse.h"
#include "core/fax/MonoBitmap.h"
#include "core/fax/TFax.h"
#include "tests/support/ManualClock.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using namespace orv;
using fuzz::check;

struct Options {
    bool throws = false;
    bool abortOnError = false;
    bool readsFail = false;
    bool dataRefused = false;
    bool inUse = false;
    bool stepsFail = false;
};

// The modem at the other end of the port: answers each command with the
// next line of the script.
class ScriptedModem : public ByteChannel {
public:
    ScriptedModem(std::vector<std::string_view> script, const Options& options)
        : m_script(std::move(script)), m_options(options)
    {
    }

    // Runs as the user's Stop from another thread would.
    std::function<void()> stopRequested;

    PortOpenResult open(const std::string&, const PortSettings&) override
    {
        PortOpenResult r;
        if (m_options.inUse) {
            r.inUse = true;
            return r;
        }
        r.opened = m_open = true;
        if (m_options.stepsFail)
            r.failedSteps = {PortStep::SetState, PortStep::RaiseDtr};
        return r;
    }
    void close() override
    {
        m_open = false;
        m_in.clear();
    }
    void hangUp() override { close(); }
    bool isOpen() const override { return m_open; }

    ReadResult read(std::uint8_t& byte, std::chrono::milliseconds) override
    {
        if (!m_open)
            return ReadResult::Failed;
        if (m_in.empty())
            return m_options.readsFail && m_next >= m_script.size() ? ReadResult::Failed : ReadResult::NoByte;
        byte = m_in.front();
        m_in.pop_front();
        return ReadResult::Byte;
    }
    WriteResult write(std::span<const std::uint8_t> bytes) override { return take(bytes); }
    WriteResult writeWithin(std::span<const std::uint8_t> bytes, std::chrono::milliseconds) override
    {
        return take(bytes);
    }
    void purge() override { m_in.clear(); }
    std::optional<PortStep> setOutputXonXoff(bool) override { return std::nullopt; }
    WaitResult waitReadable(std::chrono::milliseconds) override
    {
        if (m_abort)
            return WaitResult::Aborted;
        return m_open && !m_in.empty() ? WaitResult::Ready : WaitResult::TimedOut;
    }
    WaitResult waitAbort(std::chrono::milliseconds) override
    {
        return m_abort ? WaitResult::Aborted : WaitResult::TimedOut;
    }
    void abortWait() noexcept override { m_abort = true; }
    void clearAbort() noexcept override { m_abort = false; }

private:
    WriteResult take(std::span<const std::uint8_t> bytes)
    {
        if (!m_open)
            return WriteResult::Failed;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        const bool command = text.starts_with("AT");
        if (!command && text != "\x12" && text != "\x10\x03")
            return m_options.dataRefused ? WriteResult::Failed : WriteResult::Written;
        if (m_next >= m_script.size())
            return WriteResult::Written;
        std::string_view answer = m_script[m_next++];
        bool echo = command;
        if (answer.starts_with('!')) {
            echo = false;
            answer.remove_prefix(1);
        } else if (answer.starts_with('~')) {
            answer.remove_prefix(1);
            if (stopRequested)
                stopRequested();
        }
        if (echo)
            m_in.insert(m_in.end(), text.begin(), text.end());
        m_in.insert(m_in.end(), answer.begin(), answer.end());
        return WriteResult::Written;
    }

    std::vector<std::string_view> m_script;
    std::size_t m_next = 0;
    Options m_options;
    std::deque<std::uint8_t> m_in;
    bool m_open = false;
    bool m_abort = false;
};

// The readers of the responses on one line: whatever it holds, what they
// give back stays within what they promise.
void checkResponseReaders(std::string_view line)
{
    const std::string text = printableText(line);
    check(text.size() <= line.size());
    check(std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c <= 126; }));
    for (int k = 0; k <= 9; ++k) {
        const std::string field = responseField(text, k);
        check(std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }));
        check(k >= 1 || field.empty());
        const auto number = fieldNumber(field);
        check(number.has_value() == !field.empty());
        check(!number || (*number >= 0 && *number <= 1'000'000'000));
    }
    (void)offersClass(text, "2");
    if (const auto digits = hangupDigits(line)) {
        check(line.find("+FHNG:") != std::string_view::npos);
        (void)hangupText(fieldNumber(*digits).value_or(0));
    }
    for (const char* prefix : {"+FCSI:", "+FDIS:", "+FDCS:"})
        check(textAfter(text, prefix).size() <= 255);
}

int mostLineBytes()
{
    int most = 0;
    for (int vr = 0; vr <= 1; ++vr)
        for (int br = 0; br <= 5; ++br)
            for (int st = 0; st <= 7; ++st)
                most = std::max(most, G3Encoder::minLineBytes(vr, br, st));
    return most;
}

template <typename Operation>
void run(const Options& options, Operation operation)
{
    if (!options.throws) {
        operation();
        return;
    }
    try {
        operation();
    } catch (const EFaxError& e) {
        check(e.what()[0] != '\0');
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string_view> lines = fuzz::fields(fuzz::asText(data, size), '\n');
    const std::string_view first = lines.front();
    Options options;
    options.throws = first.find('x') != std::string_view::npos;
    options.abortOnError = first.find('a') != std::string_view::npos;
    options.readsFail = first.find('f') != std::string_view::npos;
    options.dataRefused = first.find('w') != std::string_view::npos;
    options.inUse = first.find('u') != std::string_view::npos;
    options.stepsFail = first.find('s') != std::string_view::npos;
    std::vector<std::string_view> script(lines.begin() + 1, lines.end());

    for (const std::string_view answer : script)
        for (const std::string_view line : fuzz::fields(answer, '\r'))
            checkResponseReaders(line);

    auto port = std::make_unique<ScriptedModem>(script, options);
    ScriptedModem& modem = *port;
    TFax fax(std::move(port), std::make_shared<test::ManualClock>());
    fax.setDeviceName("/dev/fuzzed-modem");
    fax.setDialType(first.find('p') != std::string_view::npos ? dtPulse : dtTone);
    fax.setFaxMode(first.find('n') != std::string_view::npos ? fmNormal : fmFine);
    fax.setPhoneNo("0123456789");
    fax.setFaxIdentification("+33 1 23 45 67 89");
    modem.stopRequested = [&fax] { std::thread([&fax] { fax.abort(); }).join(); };
    if (!options.throws)
        fax.onError = [&options](TFax& sender, const std::string& message) {
            check(!message.empty());
            if (options.abortOnError)
                sender.abort();
        };
    fax.onProgress = [](TFax&, int percent) { check(percent >= 0 && percent <= 100); };
    fax.onStatusChange = [](TFax& sender) { check(sender.status() >= fsIdle && sender.status() <= fsError); };

    MonoBitmap page(64, 6);
    page.fillRect({8, 1, 40, 5}, true);
    const FaxRect rect{0, 0, page.width(), page.height()};
    static const int kMostLineBytes = mostLineBytes();

    run(options, [&] { fax.testModem(); });
    bool calling = false;
    run(options, [&] { calling = fax.beginSend(); });
    if (calling) {
        run(options, [&] { fax.sendPage(page, rect, true); });
        run(options, [&] { fax.sendPage(page, rect, false); });
    }
    run(options, [&] { fax.endCall(); });

    // What the modem said is kept within bounds, and a call that ends
    // leaves the port closed.
    check(fax.remoteStationID().size() <= 255);
    check(fax.negotiationParameters().size() <= 255);
    check(fax.curSessionParameters().size() <= 255);
    check(fax.minLineBytes() >= 0 && fax.minLineBytes() <= kMostLineBytes);
    if (!options.throws)
        check(!fax.portOpen());
    return 0;
}
